"""Every operation the shared library exports is reachable under its C++ name."""
import ast
import builtins
import os
import re
import shutil
import subprocess

import pytest

import laserprofile as lp
from conftest import SOURCE_DIR


def exported_names(library):
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", library], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] == "T" and "(" in parts[2]:
            name = parts[2].split("(")[0]
            names.add(name[len("lp::"):] if name.startswith("lp::") else name)
    return names


def header_names(header):
    text = open(header).read()
    return set(re.findall(r"LP_EXPORT\s+[^;{}()]*?\b([A-Za-z_]\w*)\s*\(", text))


@pytest.mark.skipif(not shutil.which("nm"), reason="nm not installed")
def test_every_exported_symbol_is_bound():
    library = os.environ.get("LP_LIBRARY")
    assert library and os.path.exists(library), "LP_LIBRARY names liblaserprofile.so"
    names = exported_names(library)
    assert len(names) > 60 and "sg_getLineCornerFeature" in names
    missing = sorted(n for n in names if not hasattr(lp, n))
    assert not missing, "exported but not bound: %s" % missing


def test_measurement_functions_are_bound_under_their_names():
    names = header_names(os.path.join(SOURCE_DIR, "include", "LP_measure.h"))
    assert {"fitLine", "fitCircle", "measureStep", "measureGapFlush", "measureGroove", "intersect",
            "measureArea", "fitPlane"} <= names
    missing = sorted(n for n in names if not hasattr(lp, n))
    assert not missing


def test_signatures_say_what_they_take():
    # pydoc and help() read the first line; "handle" would tell a reader nothing.
    for name in dir(lp._laserprofile):
        obj = getattr(lp._laserprofile, name)
        if callable(obj) and not isinstance(obj, type):
            assert "handle" not in obj.__doc__.splitlines()[0], name
    assert lp.lineDataRT.__doc__.startswith("lineDataRT(line: numpy.ndarray, R: numpy.ndarray")
    assert lp.fitPlane.__doc__.startswith("fitPlane(scan: numpy.ndarray | list[numpy.ndarray]")
    # The stub imports what it names.
    stub = open(os.path.join(os.path.dirname(lp.__file__), "_laserprofile.pyi")).read()
    tree = ast.parse(stub)
    imported = {a.asname or a.name for n in ast.walk(tree) if isinstance(n, (ast.Import, ast.ImportFrom))
                for a in n.names}
    used = {n.id for n in ast.walk(tree) if isinstance(n, ast.Name) and isinstance(n.ctx, ast.Load)}
    defined = {n.name for n in tree.body if isinstance(n, ast.ClassDef)} | set(dir(builtins))
    assert not used - imported - defined


def test_docstrings_and_stub():
    for name in ("sg_getLineCornerFeature", "lineDataRT", "wd_noiseFilter", "level_scan"):
        assert len(getattr(lp, name).__doc__) > 60, name
    stub = os.path.join(os.path.dirname(lp.__file__), "_laserprofile.pyi")
    text = open(stub).read()
    for name in exported_names(os.environ["LP_LIBRARY"]) if shutil.which("nm") else []:
        assert re.search(r"def %s\(" % re.escape(name), text), "stub lacks " + name
