"""The examples run without a display and draw their pictures; batch_dask.py gives the serial table."""
import csv
import math
import os
import subprocess
import sys

import pytest

import laserprofile as lp

from conftest import EXAMPLES_DIR

PYTHON = os.environ.get("LP_PYTHON", "/usr/bin/python3")
ENV = dict(os.environ, MPLBACKEND="Agg")
ENV.pop("DISPLAY", None)


def run(script, *args, cwd):
    return subprocess.run([PYTHON, os.path.join(EXAMPLES_DIR, script), *args], env=ENV, cwd=cwd,
                          check=True, capture_output=True, text=True, timeout=300)


@pytest.mark.parametrize("script, picture", [
    ("level_and_clean.py", "level_and_clean.png"),
    ("profile_measure.py", "profile_measure.png"),
    ("top_view_trees.py", "top_view_trees.png"),
    ("measure_scan.py", "measure_scan.png"),
])
def test_example_draws_its_picture(tmp_path, script, picture):
    run(script, "--out", str(tmp_path), cwd=tmp_path)
    png = tmp_path / picture
    assert png.exists() and png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and png.stat().st_size > 20000


def test_top_view_traces_both_edges_of_the_strip(tmp_path):
    out = run("top_view_trees.py", "--out", str(tmp_path), cwd=tmp_path).stdout
    assert "2 trees traced" in out


def read_table(path):
    with open(path) as f:
        return list(csv.DictReader(f))


@pytest.mark.skipif(not lp.has_scan_io, reason="built without the program's readers")
def test_dask_batch_on_two_workers_equals_the_serial_run(tmp_path):
    folder = tmp_path / "scans"
    run("batch_dask.py", str(folder), "--make-sample", "4", "--sample-size", "60x1024", "--serial",
        "--out", str(tmp_path / "serial.csv"), cwd=tmp_path)
    run("batch_dask.py", str(folder), "--workers", "2", "--out", str(tmp_path / "dask.csv"), cwd=tmp_path)
    serial, dask = read_table(tmp_path / "serial.csv"), read_table(tmp_path / "dask.csv")
    assert len(serial) == 4 and [r["file"] for r in serial] == ["scan_%03d.tif" % k for k in range(4)]
    assert all(int(r["trees"]) == 2 for r in serial)
    assert dask == serial
    # The strip's height to a few sigmas of the mean of 60 lines, where windows fixed while the
    # strip drifts measured 0.4 to 1.1. These small plates lie within one bin of the histogram
    # calibration, which finds no ground: unlevelled, a line sees the plate's slope along y only.
    sys.path.insert(0, EXAMPLES_DIR)
    import synthetic
    for r in serial:
        levelled = r["levelled"] == "1"
        # The plate covers most of each line: its median height is the ground level.
        top = synthetic.PLATE_Z + sum(t * span for t, span in zip(synthetic.TILT, (60 * synthetic.LINE_PITCH, 1024 * synthetic.POINT_PITCH)))
        assert synthetic.PLATE_Z - 0.5 < float(r["ground_level"]) < top + 0.1, r
        truth = synthetic.STRIP_HEIGHT / math.hypot(1.0, *(synthetic.TILT if levelled else synthetic.TILT[1:]))
        sigma = float(r["step_sigma"])
        assert abs(float(r["step_height"]) - truth) < 4 * sigma / math.sqrt(60) + 1e-4, r
        assert 0.5 < sigma / float(r["step_spread"]) < 2, r


@pytest.mark.skipif(not lp.has_scan_io, reason="built without the program's readers")
@pytest.mark.parametrize("case", ["unreadable file", "no scheduler"])
def test_dask_batch_ends_with_one_line_on_what_went_wrong(tmp_path, case):
    folder = tmp_path / "scans"
    folder.mkdir()
    env = dict(ENV, DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT="1s")
    if case == "unreadable file":
        (folder / "broken.tif").write_bytes(b"II*\0 not a height map")
        args = ["--serial"]
        said = "broken.tif"
    else:
        (folder / "empty.csv").write_text("")
        args = ["--scheduler", "tcp://127.0.0.1:1"]
        said = "127.0.0.1:1"
    r = subprocess.run([PYTHON, os.path.join(EXAMPLES_DIR, "batch_dask.py"), str(folder), *args],
                       env=env, cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert r.returncode == 1
    assert "Traceback" not in r.stderr
    last = r.stderr.strip().splitlines()[-1]
    assert last.startswith("batch_dask.py: ") and said in last


@pytest.mark.parametrize("args", [["--sample-size", "10"], ["--sample-size", "0x5"],
                                  ["--make-sample", "0"], ["--workers", "0"]])
def test_dask_batch_refuses_odd_options_before_any_work(tmp_path, args):
    r = subprocess.run([PYTHON, os.path.join(EXAMPLES_DIR, "batch_dask.py"), str(tmp_path / "scans"),
                        "--make-sample", "2", *args], env=ENV, cwd=tmp_path, capture_output=True,
                       text=True, timeout=60)
    assert r.returncode == 2 and "Traceback" not in r.stderr and "error:" in r.stderr
    assert not (tmp_path / "scans").exists()
