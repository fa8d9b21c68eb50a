"""cmake --install into a temporary prefix, then import the package from there."""
import os
import subprocess

import pytest

BUILD_DIR = os.environ.get("LP_BUILD_DIR")


def cache_value(name):
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    return None


@pytest.mark.skipif(not BUILD_DIR, reason="LP_BUILD_DIR names the build tree")
def test_installed_package_imports_from_the_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(prefix)], check=True,
                   capture_output=True)
    site = prefix / cache_value("LP_PYTHON_INSTALL_DIR")
    assert (site / "laserprofile" / "_laserprofile.pyi").exists()
    env = dict(os.environ, PYTHONPATH=str(site))
    env.pop("LD_LIBRARY_PATH", None)
    code = ("import laserprofile as lp, numpy as np; print(lp.__file__); "
            "print(lp.sg_getScanDataROI(np.zeros((1, 3), lp.position_dtype)).xRange.max)")
    out = subprocess.run([os.environ.get("LP_PYTHON", "/usr/bin/python3"), "-c", code], env=env,
                         cwd=str(tmp_path), check=True, capture_output=True, text=True).stdout.split()
    assert out[0].startswith(str(site))
    assert out[1] == "-1.0"
    # The extension finds the installed library, not the build tree's.
    ldd = subprocess.run(["ldd", str(next((site / "laserprofile").glob("_laserprofile*.so")))],
                         capture_output=True, text=True).stdout
    lib_line = next(l for l in ldd.splitlines() if "liblaserprofile" in l)
    assert str(prefix) in lib_line
