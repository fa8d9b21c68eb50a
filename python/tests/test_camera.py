"""open_camera against the simulated profile sensor: lp-fake-profiler runs the check below in a
network namespace of its own beside the camera (root; skipped, saying why, without)."""
import os
import subprocess
import sys

import pytest

import laserprofile as lp

BUILD_DIR = os.environ.get("LP_BUILD_DIR", "")
FAKE = os.path.join(BUILD_DIR, "io", "lp-fake-profiler")
SKIPPED = 77

CHECK = r"""
import numpy as np
import laserprofile as lp
assert any(c["address"] == "127.0.0.1" for c in lp.list_cameras())
with lp.open_camera("127.0.0.1", pixelFormat="Coord3D_C16", linePitch=0.5, profiles=40, block=16) as cam:
    blocks = list(cam)
    assert cam.lost == 0, cam.lost
    assert cam.counts()["profilesLost"] == 0
assert [len(b.lines) for b in blocks] == [16, 16, 8]
lines = np.concatenate([b.lines for b in blocks])
assert (lines == np.arange(40)).all()
assert all(b.points.dtype == lp.position_dtype for b in blocks)
pts = np.concatenate([b.points for b in blocks])
assert pts.shape == (40, 256)
assert (pts["x"] == lines[:, None] * 0.5).all()
assert np.allclose(pts["y"][0], -6.0 + 0.05 * np.arange(256))
z = pts["z"]
assert ((z == 0) | ((z > 15.1) & (z < 28.1))).all() and (z == 0).any()  # groove to box
assert (np.concatenate([b.timestamps for b in blocks]) > 0).all()
try:
    lp.open_camera("127.0.0.1", settings={"LaserPower": "3"})
    raise SystemExit("a feature the camera lacks was accepted")
except ValueError as e:
    assert "no feature LaserPower" in str(e), e
"""


@pytest.mark.skipif(not os.path.exists(FAKE), reason="lp-fake-profiler not built")
def test_open_camera_gives_the_profiles_as_position_arrays():
    env = dict(os.environ)
    r = subprocess.run([FAKE, "--rows", "16", "--period-us", "2000", "--", sys.executable, "-c", CHECK],
                       env=env, capture_output=True, text=True, timeout=120)
    if r.returncode == SKIPPED:
        pytest.skip(r.stderr.strip())
    assert r.returncode == 0, r.stdout + r.stderr


def test_open_camera_refuses_bad_arguments():
    with pytest.raises(ValueError, match="block"):
        lp.open_camera("127.0.0.1", block=0)
