"""Every binding, every parameter, a table of bad values (bad_argument_cases.py), in a child
interpreter so that a crash or a hang fails this test instead of ending the run.

The calls run in one child; when it dies, the call it had started is recorded and a new child
goes on after it.
"""
import os
import subprocess
import sys
import threading

import pytest

PYTHON = os.environ.get("LP_PYTHON", sys.executable)
CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bad_argument_cases.py")
SILENCE_S = 60  # no line for this long: the call hangs
MAX_CHILDREN = 20


def run_from(start, folder):
    """Runs the calls from `start` on: (outcome lines, index of the call that died or hung, how)."""
    child = subprocess.Popen([PYTHON, "-W", "ignore", CASES, str(start), str(folder)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    lines, started = [], None
    hung = threading.Timer(SILENCE_S, child.kill)
    hung.start()
    try:
        for line in child.stdout:
            hung.cancel()
            hung = threading.Timer(SILENCE_S, child.kill)
            hung.start()
            parts = line.rstrip("\n").split(" ", 2)
            if parts[0] == "done":
                continue
            if parts[1] == "start":
                started = (int(parts[0]), parts[2])
            else:
                lines.append(parts)
                started = None
    finally:
        hung.cancel()
    child.wait()
    err = child.stderr.read()
    if started is None and child.returncode == 0:
        return lines, None, None
    how = "signal %d" % -child.returncode if child.returncode < 0 else "exit %d: %s" % (
        child.returncode, err.strip().splitlines()[-1:] if err.strip() else "")
    return lines, started, how


def test_no_bad_argument_crashes_or_raises_an_unnamed_error(tmp_path):
    outcomes, deaths, start = [], [], 0
    for _ in range(MAX_CHILDREN):
        lines, died, how = run_from(start, tmp_path)
        outcomes += lines
        if died is None:
            break
        deaths.append("%s: %s" % (died[1], how))
        start = died[0] + 1
    else:
        pytest.fail("more than %d children died: %s" % (MAX_CHILDREN, deaths))
    wrong = [rest for _, outcome, rest in outcomes if outcome == "wrong"]
    assert not deaths and not wrong, "\n".join(["crashed or hung:"] + deaths + ["wrong errors:"] + wrong[:40])
    # The calls that took the interpreter down once are among them, refused.
    raised = {rest.split(" ", 1)[0] for _, outcome, rest in outcomes if outcome == "raised"}
    for call in ("SSG_planeCalibPara(planeCalib=str)", "SSG_semiCircleFeatureTree(reserved=dict)",
                 "leastSquareParabolaFitEigen(pts=point", "pointRT(R=str)", "wd_gridPointClustering(featurePts=point",
                 "wd_gridPointClustering_labelling(featurePts=str", "SWD_waterShedImage(grayImg=floats", "Window((str,"):
        assert any(r.startswith(call) for r in raised), call
