"""laserprofile.measure: a TOOLS.json job from Python gives what the program's measure gives, tools
anchored to tools follow a moving part, and malformed jobs are refused."""
import csv
import json
import os
import subprocess

import numpy as np
import pytest

import laserprofile as lp

BUILD_DIR = os.environ.get("LP_BUILD_DIR")
PROGRAM = os.path.join(BUILD_DIR or "", "tools", "laserprofile", "laserprofile")

TOOLS = {"tools": [
    {"name": "gap", "tool": "gapflush", "left": [-6, -1], "right": [6, 11],
     "anchor": {"tool": "edge", "value": "y"}, "tolerance": {"min": 4.7, "max": 4.9}},
    {"name": "edge", "tool": "position", "window": [0, 60], "feature": "corner"},
    {"name": "top", "tool": "box", "window": [0, 60], "measure": "height"},
    {"name": "bead", "tool": "bead", "left": [-19, -14], "right": [-6.5, -1], "anchor": {"tool": "edge"}},
    {"name": "floor", "tool": "line", "window": [2.2, 2.8], "anchor": {"tool": "edge"}},
    {"name": "span", "tool": "dimension", "first": {"tool": "edge"}, "second": [4, 6],
     "feature": ["highest", "corner"], "anchor": {"tool": "edge"}},
]}


def part(u):
    """A plate with a bead (toes 6 mm apart, 0.6 high) and a gap between 45-degree walls at 20."""
    d = u - 20.0
    gap = np.where((d < 0) | (d > 5), 0.0, -np.minimum(np.minimum(d, 5 - d), 2.0))
    b = u - 7.0
    bead = np.clip(np.minimum(np.minimum(b * 0.7, (6 - b) * 1.2), 0.6 - 0.1 * (b - 3.2) ** 2), 0, None)
    return gap + bead


def scan(lines=12, seed=3):
    rng = np.random.default_rng(seed)
    out = []
    for i in range(lines):
        shift, tilt = 8.0 * i / (lines - 1), np.radians(3.0 * i / (lines - 1))
        u = np.arange(2000) * 0.02 + rng.uniform(0, 0.02)
        v = part(u)
        y = np.cos(tilt) * u - np.sin(tilt) * v + shift
        z = np.sin(tilt) * u + np.cos(tilt) * v + 10 + rng.normal(0, 0.005, u.size)
        out.append(np.stack([np.full(u.size, 0.5 * i), y, z], axis=-1))
    return lp.from_xyz(np.array(out))


def test_the_job_as_the_program_measures_it(tmp_path):
    if not BUILD_DIR or not os.path.exists(PROGRAM):
        pytest.skip("the program is not built beside the package")
    s = scan()
    path = tmp_path / "s.csv"
    with open(path, "w") as f:
        f.write("line,point,x,y,z\n")
        for i, line in enumerate(s):
            for k, p in enumerate(line):
                f.write("%d,%d,%.17g,%.17g,%.17g\n" % (i, k, p["x"], p["y"], p["z"]))
    # A golden profile of the part without noise, beside the tools.
    u = np.arange(0, 40, 0.01)
    np.savetxt(tmp_path / "golden.csv", np.stack([u, 10 + part(u)], axis=-1), delimiter=",",
               header="y,z", comments="")
    job = dict(TOOLS, tools=TOOLS["tools"] + [
        {"name": "match", "tool": "template", "window": [0, 40], "golden": "golden.csv",
         "measure": "rms", "fitAngle": True},
        {"name": "mean-match", "tool": "template", "window": [0, 40], "golden": {"lines": "2:5"},
         "measure": "shiftY"},
        {"name": "edge-long", "tool": "position", "window": [0, 60], "feature": "corner",
         "fitLength": 2, "cornerGap": 0.3}])
    (tmp_path / "t.json").write_text(json.dumps(job))
    subprocess.run([PROGRAM, "measure", str(path), "--tools", str(tmp_path / "t.json"), "--out",
                    str(tmp_path / "job"), "--calib", "none", "--no-filter", "-q", "--no-picture"],
                   check=True)
    with open(tmp_path / "job" / "measurements.csv") as f:
        rows = list(csv.DictReader(f))
    # A path, the dict and the bare list are the same job.
    for tools in (str(tmp_path / "t.json"), TOOLS, TOOLS["tools"]):
        results, summary = lp.measure(s, tools)
        assert set(results) >= {"gap", "edge", "top", "bead", "floor"}
        for row in rows:
            if row["tool"] not in results:
                continue
            r = results[row["tool"]][int(row["line"])]
            assert lp.Status(int(r["status"])).name == row["status"], row
            if row["pass"]:
                assert int(r["pass"]) == int(row["pass"]), row
            if row["status"] == "ok":
                assert "%.9g" % r["value"] == row["value"], row
                assert "%.9g" % r["sigma"] == row["sigma"], row
    assert (results["gap"]["status"] == 0).all() and (results["bead"]["status"] == 0).all()
    assert summary["gap"]["count"] == len(s) and summary["gap"]["outOfTolerance"] == 0
    assert results["gap"].dtype == lp.measure_result_dtype
    # The golden profiles made from the file and from lines 2 to 5, as the program made them.
    results = lp.measure(s, str(tmp_path / "t.json"))[0]
    for row in rows:
        if row["tool"] in ("match", "mean-match", "edge-long") and row["status"] == "ok":
            assert "%.9g" % results[row["tool"]][int(row["line"])]["value"] == row["value"], row
    assert (results["mean-match"]["status"] == 0).sum() >= len(s) - 1
    with pytest.raises(ValueError, match="not among the lines measured"):
        lp.measure(s[:3], str(tmp_path / "t.json"))


def test_anchored_tools_follow_the_part_and_bad_jobs_are_refused():
    results, summary = lp.measure(scan(), TOOLS)
    gap = results["gap"]
    assert np.all(np.abs(gap["value"] - 4.8) < 4 * gap["sigma"])
    assert np.all(np.abs(results["bead"]["value"] - results["bead"]["value"].mean()) < 4 * results["bead"]["sigma"])
    assert summary["edge"]["failed"] == 0
    # From the edge's corner to the gap's far one, whichever way the part turns.
    span = results["span"]
    assert (span["status"] == 0).all() and np.all(np.abs(span["value"] - 5) < 4 * span["sigma"])
    bad = [
        ([{"name": "d", "tool": "dimension", "first": {"tool": "s"}, "second": [0, 1]},
          {"name": "s", "tool": "step", "reference": [0, 1], "target": [2, 3]}], "not a position tool"),
        ([{"name": "d", "tool": "dimension", "first": [0, 1], "second": [2, 3]},
          {"name": "p", "tool": "position", "window": [0, 1], "anchor": {"tool": "d"}}], "no place on the line"),
        ([{"name": "a", "tool": "line", "window": [0, 1], "anchor": {"tool": "b"}},
          {"name": "b", "tool": "line", "window": [0, 1], "anchor": {"tool": "a"}}], "cycle"),
        ([{"name": "a", "tool": "line", "window": [0, 1], "anchor": {"tool": "z"}}], "no tool named"),
        ([{"name": "a", "tool": "nope", "window": [0, 1]}], "unknown tool"),
        ([{"name": "a", "tool": "step", "reference": [0, 1]}], '"target"'),
        ([{"name": "a", "tool": "line", "window": [2, 1]}], "greater"),
        ([{"name": "a", "tool": "line", "window": [0, 1], "measure": "gap"}], "not a value"),
        ({"tool": []}, "expected"),
    ]
    for tools, message in bad:
        with pytest.raises(ValueError, match=message):
            lp.measure(scan(2), tools)
