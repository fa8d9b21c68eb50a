#!/usr/bin/env python3
"""Python figures: the calls from Python against the same calls from C++, threads, Dask.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_bench.py \
        build/release/bench/python_overhead_bench [--repetitions 5] [--no-dask] [--only-gil]

Each repetition times every call from Python and then the same call in the C++ program
(python_overhead_bench) on the same data, back to back, so that both sides see the same
machine load; the medians and ranges over the repetitions are printed:
  - per-line calls on 2048-point lines: Python time minus C++ time, in microseconds per call;
  - whole-scan helpers on 500 x 2048 scans: Python time / C++ loop time;
  - the whole-scan helpers from 8 Python threads at once: throughput / one thread's (each the
    faster of two alternating runs);
  - examples/python/batch_dask.py over 16 scan files: serial time / time on 4 local workers
    (both warm, each the faster of two runs), and beside it the same files on a pool of 4 plain
    Python processes without Dask, and 16 tasks of plain arithmetic on 4 processes against one
    (what this machine gives four processes at all).
  - the whole-scan operations that release the GIL (whole_scan_calls) from 4 Python threads
    over 4 scans of 1000 x 2048: time / the same 4 calls one after another (each the fastest of
    three alternating runs);
  - the copy of such a scan into the library's vector form / a numpy copy of the same bytes.
Python and C++ sides are sampled in three alternating rounds on one core, so that a slow spell
of the machine falls on both.
"""
import argparse
import json
import multiprocessing
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import laserprofile as lp

POINTS, LINES, PITCH = 2048, 500, 0.02
CORNER = lp.SSG_cornerParam(1.0, 1.0, 0.5, 30.0, 60.0, 20.0)
REF, TARGET = lp.Window(2.0, 18.0), lp.Window(22.0, 38.0)
IDENTITY = np.eye(3)
NAN_WINDOW = lp.Window(0.0, float("nan"))
HERE = os.path.dirname(os.path.abspath(__file__))


def profile(line):
    """The line of python_overhead_bench.cpp's profile()."""
    y = np.arange(POINTS) * PITCH
    p = np.zeros(POINTS, lp.position_dtype)
    p["ptIdx"] = np.arange(POINTS)
    p["x"] = line * 0.1
    p["y"] = y
    p["z"] = 10.0 + np.where(y >= 20.0, 2.5, 0.0) + 0.003 * np.sin(y * 37.0 + line)
    return p


def scan():
    s = np.zeros((LINES, POINTS), lp.position_dtype)
    for i in range(LINES):
        s[i] = profile(i)
    return s


def per_call(fn, min_time=0.3):
    """Seconds per call: the fastest of the batches filling min_time (the least disturbed by a
    shared machine; the C++ side is taken the same way)."""
    n = 1
    while True:
        t = time.perf_counter()
        for _ in range(n):
            fn()
        dt = time.perf_counter() - t
        if dt > 0.02:
            break
        n *= 4
    batches = []
    deadline = time.perf_counter() + min_time
    while time.perf_counter() < deadline or len(batches) < 5:
        t = time.perf_counter()
        for _ in range(n):
            fn()
        batches.append((time.perf_counter() - t) / n)
    return float(min(batches))


def cpp_time(program, name, min_time):
    # Sampled as per_call samples the Python side: the fastest of batches of about 0.02 s
    # filling min_time.
    reps = max(5, int(min_time / 0.02))
    out = subprocess.run([program, "--benchmark_format=json", "--benchmark_min_time=0.02",
                          "--benchmark_repetitions=%d" % reps, "--benchmark_filter=^BM_cpp_%s$" % name],
                         check=True, capture_output=True, text=True).stdout
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    return min(b["real_time"] * scale[b["time_unit"]] for b in runs)


def python_calls(line, s):
    level = lp.adjustPlaneToXYPlane(0, 0, -1)
    return {
        "cornerFeature": (lambda: lp.sg_getLineCornerFeature(line, 0, CORNER), 0.3),
        "fitLine": (lambda: lp.fitLine(line, REF), 0.3),
        "measureStep": (lambda: lp.measureStep(line, REF, TARGET), 0.3),
        "lineDataRT": (lambda: lp.lineDataRT(line, IDENTITY, 0.0), 0.3),
        "scanCornerFeatures": (lambda: lp.corner_features_scan(s, CORNER), 1.0),
        "scanMeasureStep": (lambda: lp.measure_step_scan(s, REF, TARGET), 1.0),
        "scanLevel": (lambda: lp.level_scan(s, level), 1.0),
    }


def thread_speedup(threads=8, rounds=6):
    scans = [scan() for _ in range(threads)]

    def work(s):
        for _ in range(rounds):
            lp.corner_features_scan(s, CORNER)
            lp.measure_step_scan(s, REF, TARGET)

    # Each side the faster of two alternating runs, as the Dask figure is taken.
    one, many = fastest_of(lambda: timed(work, scans[0]), lambda: threads_time(work, scans), 2)
    return threads * one / many


def timed(fn, *args):
    t = time.perf_counter()
    fn(*args)
    return time.perf_counter() - t


def threads_time(fn, scans):
    """Seconds for one Python thread per scan, each running fn on its scan, all started at once."""
    ts = [threading.Thread(target=fn, args=(s,)) for s in scans]
    t = time.perf_counter()
    for x in ts:
        x.start()
    for x in ts:
        x.join()
    return time.perf_counter() - t


def fastest_of(a, b, rounds):
    """The fastest time of each of two timings over `rounds` alternating runs."""
    ta, tb = [], []
    for _ in range(rounds):
        ta.append(a())
        tb.append(b())
    return min(ta), min(tb)


def whole_scan_calls():
    """The whole-scan operations that release the GIL for their work and their conversions."""
    rois = [lp.SKrNL3DRangeD((0, 1e9), (0, 1e9), (0, 1e9))]
    noise = lp.SSG_outlierFilterParam(0.5, 3)
    peaks = lp.SSG_localPkParam(8, 8)
    return {
        "sg_getPlaneCalibPara_ROIs": lambda s: lp.sg_getPlaneCalibPara_ROIs(s, rois),
        "sg_getHolePlaneCalibPara": lp.sg_getHolePlaneCalibPara,
        "sg_HCameraVScan_getGroundCalibPara": lp.sg_HCameraVScan_getGroundCalibPara,
        "wd_getPointCloudPara": lp.wd_getPointCloudPara,
        "sg_getLocalPeaks": lambda s: lp.sg_getLocalPeaks(s, peaks),
        "wd_noiseFilter": lambda s: lp.wd_noiseFilter(s, noise),
        "fitPlane": lp.fitPlane,
    }


def sized_scan(lines, points):
    """A tilted step scan of lines x points, x = line * 0.1, y = point * 0.02."""
    s = np.zeros((lines, points), lp.position_dtype)
    y = np.arange(points) * PITCH
    s["ptIdx"] = np.arange(points)
    s["x"] = (np.arange(lines) * 0.1)[:, None]
    s["y"] = y
    s["z"] = 10.0 + 0.01 * s["x"] + np.where(y >= y[points // 2], 2.5, 0.0)
    return s


def thread_ratio(fn, scans, rounds=3):
    """Time of len(scans) Python threads, one call on each scan, / the same calls one after
    another; each side the fastest of `rounds` alternating runs."""
    one, many = fastest_of(lambda: timed(lambda: [fn(s) for s in scans]), lambda: threads_time(fn, scans),
                           rounds)
    return many / one


def conversion_ratio(s, rounds=7):
    """The copy of a scan into the library's vector form against a numpy copy of the same bytes:
    (sg_getScanDataROI_vector - sg_getScanDataROI) / s.copy(), the same work on both forms, each
    the fastest of `rounds` alternating calls."""
    vec, arr, cp = [], [], []
    for _ in range(rounds):
        for out, fn in ((vec, lp.sg_getScanDataROI_vector), (arr, lp.sg_getScanDataROI), (cp, np.copy)):
            t = time.perf_counter()
            fn(s)
            out.append(time.perf_counter() - t)
    return (min(vec) - min(arr)) / min(cp), min(cp)


def gil_figures(lines, points, threads=4):
    scans = [sized_scan(lines, points) for _ in range(threads)]
    return {name: thread_ratio(fn, scans) for name, fn in whole_scan_calls().items()}


def dask_speedup(folder):
    script = os.path.join(HERE, "..", "examples", "python", "batch_dask.py")
    from batch_dask import WORKER_ENV  # main() put the examples on the path
    env = dict(os.environ, **WORKER_ENV)  # the serial process as the workers are set up

    def run(*args):
        r = subprocess.run([sys.executable, script, folder, "--out", os.devnull, *args], check=True,
                           capture_output=True, text=True, env=env)
        return float(re.findall(r"\d+ files in ([0-9.]+) s", r.stderr)[-1])

    # Both sides warm, as a process or cluster that serves many batches is (see --warm-up), and
    # each the faster of two runs, as the other figures take the least disturbed batch; the runs
    # alternate, so that a slow spell of the machine falls on every side.
    times = {"serial": [], "dask": [], "pool": []}
    for _ in range(2):
        times["serial"].append(run("--serial", "--warm-up"))
        times["dask"].append(run("--workers", "4", "--warm-up"))
        times["pool"].append(pool_time(folder, WORKER_ENV))
    return {k: min(v) for k, v in times.items()}


def _arithmetic(_=None, rounds=1_500_000):
    x = 1.0
    for _ in range(rounds):
        x = x * 1.0000001 + 1e-9
    return x


def arithmetic_speedup():
    """16 tasks of plain arithmetic (no library, no memory traffic) in this process against a
    pool of 4 processes: what this machine gives four processes at all."""
    with multiprocessing.get_context("spawn").Pool(4) as pool:
        pool.map(_arithmetic, range(4), chunksize=1)
        one, four = [], []
        for _ in range(2):
            t = time.perf_counter()
            for _ in range(16):
                _arithmetic()
            one.append(time.perf_counter() - t)
            t = time.perf_counter()
            list(pool.imap_unordered(_arithmetic, range(16), chunksize=1))
            four.append(time.perf_counter() - t)
    return min(one) / min(four)


def _warm_pool_process(path):
    from batch_dask import measure_file
    measure_file(path)
    time.sleep(0.2)  # keeps this process busy while the others take theirs


def pool_time(folder, env):
    """The same batch on 4 warm plain processes (multiprocessing, one file per task), no Dask."""
    from batch_dask import measure_file, scan_files
    files = scan_files(folder)
    saved = dict(os.environ)
    os.environ.update(env)  # the pool's processes start with the workers' malloc setting
    try:
        with multiprocessing.get_context("spawn").Pool(4) as pool:
            pool.map(_warm_pool_process, [files[0]] * 4, chunksize=1)
            t = time.perf_counter()
            list(pool.imap_unordered(measure_file, files, chunksize=1))
            return time.perf_counter() - t
    finally:
        os.environ.clear()
        os.environ.update(saved)


def span(values, fmt):
    return (fmt + " .. " + fmt) % (min(values), max(values))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("program", help="build/release/bench/python_overhead_bench")
    p.add_argument("--repetitions", type=int, default=5)
    p.add_argument("--no-dask", action="store_true")
    p.add_argument("--dask-size", default="1000x2048", help="lines x points of the 16 Dask files")
    p.add_argument("--scan-size", default="1000x2048",
                   help="lines x points of the scans of the GIL and conversion figures")
    p.add_argument("--only-gil", action="store_true",
                   help="only the GIL and conversion figures (no C++ program needed)")
    args = p.parse_args()
    size = tuple(int(v) for v in args.scan_size.split("x"))
    gils, conversions = [], []
    for r in range(args.repetitions):
        gils.append(gil_figures(*size))
        conversions.append(conversion_ratio(sized_scan(*size)))
    print("4 Python threads over 4 scans of %d x %d / the same 4 calls one after another "
          "(%d cores here):" % (size + (len(os.sched_getaffinity(0)),)))
    for k in gils[0]:
        q = [g[k] for g in gils]
        print("  %-36s median %.2f, range %s" % (k, np.median(q), span(q, "%.2f")))
    q = [c for c, _ in conversions]
    print("vector-form conversion of a %d x %d scan / numpy copy of its bytes (%.1f ms): median "
          "%.2f, range %s" % (size + (np.median([c for _, c in conversions]) * 1e3, np.median(q),
                                      span(q, "%.2f"))))
    if args.only_gil:
        return

    line, s = profile(0), scan()
    rows = {}
    threads, dasks, fixed, machine = [], [], [], []
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp, "scans")
        if not args.no_dask:
            sys.path.insert(0, os.path.join(HERE, "..", "examples", "python"))
            import synthetic
            lines, points = (int(v) for v in args.dask_size.split("x"))
            synthetic.write_folder(folder, 16, lines, points)
        calls = python_calls(line, s)
        cores = os.sched_getaffinity(0)
        for r in range(args.repetitions):
            # Each pair is timed in three alternating rounds on one core (the C++ program inherits
            # it), so that both sides see the same load and the same core: on a shared machine a
            # core's speed changes from moment to moment, and not the same for every core.
            os.sched_setaffinity(0, {max(cores)})
            for k, (fn, min_time) in calls.items():
                py, cpp = [], []
                for _ in range(3):
                    py.append(per_call(fn, min_time / 3))
                    cpp.append(cpp_time(args.program, k, min_time / 3))
                rows.setdefault(k, []).append((min(py), min(cpp)))
            fixed.append(per_call(lambda: lp.fitLine(line, NAN_WINDOW)))
            os.sched_setaffinity(0, cores)
            threads.append(thread_speedup())
            if not args.no_dask:
                dasks.append(dask_speedup(folder))
                machine.append(arithmetic_speedup())
            print("repetition %d done" % (r + 1), file=sys.stderr)

    print("per-line calls on %d-point lines (Python - C++, microseconds per call):" % POINTS)
    for k in ("cornerFeature", "fitLine", "measureStep", "lineDataRT"):
        d = [(py - cpp) * 1e6 for py, cpp in rows[k]]
        print("  %-20s C++ %7.2f us   overhead median %+.2f us, range %s us"
              % (k, np.median([c for _, c in rows[k]]) * 1e6, np.median(d), span(d, "%+.2f")))
    print("  fixed cost of a call (fitLine on a NaN window, which the library refuses at once): "
          "median %.2f us, range %s us" % (np.median(fixed) * 1e6, span([f * 1e6 for f in fixed], "%.2f")))
    print("whole-scan helpers on %d x %d scans (Python / C++ loop):" % (LINES, POINTS))
    for k in ("scanCornerFeatures", "scanMeasureStep", "scanLevel"):
        q = [py / cpp for py, cpp in rows[k]]
        print("  %-20s C++ %7.2f ms   ratio median %.3f, range %s"
              % (k, np.median([c for _, c in rows[k]]) * 1e3, np.median(q), span(q, "%.3f")))
    print("8 Python threads / 1 thread throughput: median %.2f, range %s" % (np.median(threads), span(threads, "%.2f")))
    if dasks:
        for k, what in (("dask", "Dask, 16 files of %s on 4 local workers" % args.dask_size),
                        ("pool", "the same on 4 plain processes (no Dask)")):
            q = [d["serial"] / d[k] for d in dasks]
            print("%s / serial: median %.2f, range %s (%.2f s against %.2f s, medians)"
                  % (what, np.median(q), span(q, "%.2f"), np.median([d[k] for d in dasks]),
                     np.median([d["serial"] for d in dasks])))
        print("plain arithmetic, 16 tasks on 4 processes / in one (what this machine gives four "
              "processes): median %.2f, range %s" % (np.median(machine), span(machine, "%.2f")))


if __name__ == "__main__":
    main()
