"""Measure a folder of scan files on a Dask cluster and gather the results into one table.

    batch_dask.py FOLDER                      a LocalCluster on this machine (--workers N)
    batch_dask.py FOLDER --scheduler HOST:PORT  a running dask.distributed scheduler
    batch_dask.py FOLDER --serial             the same measurements in this process
    batch_dask.py FOLDER --make-sample 16     first write 16 synthetic scans into FOLDER
    batch_dask.py FOLDER --warm-up            time a warm cluster (or process), as one serving
                                              many batches is: each measures a file first

Each file is read with the program's readers, levelled with its ground calibration, cleaned,
its edges traced and the strip measured on every line; one row per file. The table is written
as CSV (--out) and printed.
"""
import argparse
import csv
import glob
import logging
import os
import sys
import time

import numpy as np

import laserprofile as lp

SCAN_PATTERNS = ("*.csv", "*.lps", "*.png", "*.tif", "*.tiff")
FIELDS = ("file", "lines", "points", "measured", "levelled", "ground_level", "trees", "tree_nodes",
          "step_height", "step_sigma", "step_spread")


OUTLIERS = lp.SSG_outlierFilterParam(continuityTh=0.5, outlierTh=8)
CORNERS = lp.SSG_cornerParam(1.0, 1.0, 1.0, 30, 60, 20)
GROWING = lp.SSG_treeGrowParam(1.0, 1.0, 3, 1.0, 5.0, 5.0)
BLOCK_LINES = 16  # 16 lines of 2048 points: 1 MiB


def measure_file(path):
    """One row of the table for one scan file (runs on a worker)."""
    scan = lp.read_scan(path)  # a height map's pitches come from its sidecar
    calib = lp.sg_getPlaneCalibPara(scan)
    # Levelling, cleaning and the corners work line by line: a few lines at a time, each block is
    # levelled, cleaned, counted and its corners found while it is in the core's cache, one trip
    # through memory instead of four (workers side by side share the memory's bandwidth).
    measured, features, levelled_z = 0, [], []
    for b in range(0, len(scan), BLOCK_LINES):
        part = lp.level_scan(scan[b:b + BLOCK_LINES], calib)  # in place: a view of the scan
        levelled_z.append(part["z"][lp.measured(part)])
        lp.clean_scan(part, OUTLIERS)
        measured += int(np.count_nonzero(lp.measured(part)))
        for i in range(b, b + len(part)):
            f = lp.sg_getLineCornerFeature(scan[i], i, CORNERS)
            f.lineIdx = i
            features.append(f)
    trees = lp.sg_getFeatureGrowingTrees(features, [], GROWING)
    row = {
        "file": os.path.basename(path),
        "lines": int(scan.shape[0]),
        "points": int(scan.shape[1]),
        "measured": measured,
        # The calibration's planeHeight is its lowest ground point (a speck pulls it down); the
        # ground level heights are measured from is the median of the levelled heights, as the
        # program's run reports it.
        "levelled": int(calib.planeHeight != -1),
        "ground_level": float(np.median(np.concatenate(levelled_z))) if levelled_z else float("nan"),
        "trees": len(trees),
        "tree_nodes": int(sum(len(t.treeNodes) for t in trees)),
        "step_height": float("nan"), "step_sigma": float("nan"), "step_spread": float("nan"),
    }
    if trees:
        # The strip runs obliquely: on every line of its first edge's tree the reference lies on
        # the plate just before that line's edge and the target on the strip just after it.
        first = min(trees, key=lambda t: np.median(t.treeNodes["jumpPos"]["y"]))
        heights, sigmas = [], []
        for node in first.treeNodes:
            edge = float(node["jumpPos"]["y"])
            r = lp.measureStep(scan[int(node["jumpPos2D"]["x"])], lp.Window(edge - 8.0, edge - 1.0),
                               lp.Window(edge + 1.0, edge + 2.5))
            if r.status == lp.Status.ok:
                heights.append(r.height.value)
                sigmas.append(r.height.sigma)
        if heights:
            h = np.array(heights)
            row.update(step_height=float(h.mean()), step_sigma=float(np.mean(sigmas)),
                       step_spread=float(h.std()))
    return row


def scan_files(folder):
    files = sorted(f for p in SCAN_PATTERNS for f in glob.glob(os.path.join(folder, p)))
    if not files:
        sys.exit("no scan files (%s) in %s" % (", ".join(SCAN_PATTERNS), folder))
    return files


def run_serial(files):
    return [measure_file(f) for f in files]


# Dask starts its workers with MALLOC_TRIM_THRESHOLD_=65536, which also pins glibc's mmap
# threshold at 128 KiB: every larger buffer (a decoded height map, a calibration's histograms, the
# scan itself) is then fresh memory from the kernel on every file, which the kernel must clear
# first: a third of a file's time here, and four workers clearing at once slow each other. Scans
# come one after another and are alike, so the local workers keep what they free and take buffers
# up to 128 MiB (a 1000 x 2048 scan is 64 MiB) from their heap, one heap for all of a worker's
# threads (a task thread's own arena could not hold a buffer that large). Run a serial batch with
# the same environment to compare like with like (bench/python_bench.py does).
WORKER_ENV = {"MALLOC_TRIM_THRESHOLD_": str(256 << 20), "MALLOC_MMAP_THRESHOLD_": str(128 << 20),
              "MALLOC_ARENA_MAX": "1"}

# A worker samples the stack of every thread every 10 ms for the dashboard's profile page and
# holds the GIL while it does: the task thread waited 8 ms per file for the GIL, 2-3 ms without
# the sampling. The local cluster has no dashboard, so its workers do not sample.
WORKER_CONFIG = {"distributed.nanny.pre-spawn-environ": WORKER_ENV,
                 "distributed.worker.profile.enabled": False}


def run_dask(files, scheduler=None, workers=4, warm_up=False):
    from dask.distributed import Client, LocalCluster
    if scheduler:
        try:
            client = Client(scheduler)
        except OSError as e:  # nobody there: Dask's reason in one line, not its traceback
            sys.exit("batch_dask.py: %s" % e)
        cluster = None
    else:
        # One thread per worker process: the library's loops release the GIL, but one process
        # per core keeps the workers independent of each other.
        import dask
        with dask.config.set(WORKER_CONFIG):
            cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                   dashboard_address=None)
        client = Client(cluster)
        client.wait_for_workers(workers)
    # Workers import the package once, before the clock starts, as a long-running cluster has.
    client.run(lambda: __import__("laserprofile") and None)
    if warm_up:
        # A fresh worker pays once for its first large arrays (the memory is new to its thread);
        # a cluster serving batches has paid that long before. One task on every worker's thread.
        workers_up = list(client.scheduler_info()["workers"])
        client.gather([client.submit(measure_file, files[0], workers=[w], pure=False)
                       for w in workers_up])
    # The clock starts once the workers are up: a cluster is started once and serves many batches.
    start = time.perf_counter()
    try:
        futures = client.map(measure_file, files, pure=False)
        try:
            rows = client.gather(futures)
        except Exception:
            # The first failure ends the batch: what still runs is called off before the
            # workers leave.
            client.cancel(futures)
            raise
        elapsed = time.perf_counter() - start
    finally:
        if cluster is not None:
            # Workers first, then the scheduler; a heartbeat already on its way when a worker
            # leaves is still logged by this Dask as an error, which is no news to anybody here.
            logging.getLogger("distributed").setLevel(logging.CRITICAL)
            client.retire_workers(close_workers=True)
            client.close()
            cluster.close()
        else:
            client.close()
    return sorted(rows, key=lambda r: r["file"]), elapsed


def write_table(rows, out):
    with (open(out, "w", newline="") if out else sys.stdout) as f:
        w = csv.DictWriter(f, fieldnames=FIELDS)
        w.writeheader()
        for r in rows:
            w.writerow({k: ("%.6f" % v if isinstance(v, float) else v) for k, v in r.items()})


def scan_size(text):
    """LINESxPOINTS, both positive: the size of the synthetic scans."""
    try:
        lines, points = (int(v) for v in text.split("x"))
    except ValueError:
        lines = points = 0
    if lines < 1 or points < 1:
        raise argparse.ArgumentTypeError("expected LINESxPOINTS, e.g. 200x2048, not %r" % text)
    return lines, points


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("folder")
    p.add_argument("--scheduler", help="address of a dask.distributed scheduler (default: a LocalCluster)")
    p.add_argument("--workers", type=int, default=4, help="local worker processes (default 4)")
    p.add_argument("--serial", action="store_true", help="measure in this process, without Dask")
    p.add_argument("--make-sample", type=int, metavar="N", help="write N synthetic scans into the folder first")
    p.add_argument("--sample-size", type=scan_size, default="200x2048", metavar="LINESxPOINTS",
                   help="lines x points of the synthetic scans (default 200x2048)")
    p.add_argument("--warm-up", action="store_true",
                   help="measure one file in every worker (or this process) before the clock starts")
    p.add_argument("--out", help="CSV file for the table (default: print it)")
    args = p.parse_args()
    if args.workers < 1:
        p.error("--workers must be at least 1")
    if args.make_sample is not None and args.make_sample < 1:
        p.error("--make-sample must be at least 1")

    if args.make_sample:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import synthetic
        lines, points = args.sample_size
        synthetic.write_folder(args.folder, args.make_sample, lines, points)
    files = scan_files(args.folder)
    try:
        if args.serial:
            if args.warm_up:
                measure_file(files[0])
            start = time.perf_counter()
            rows = run_serial(files)
            elapsed = time.perf_counter() - start
        else:
            rows, elapsed = run_dask(files, args.scheduler, args.workers, args.warm_up)
    except lp.ScanFileError as e:  # the reader's "file: what was expected", without a traceback
        sys.exit("batch_dask.py: %s" % e)
    write_table(rows, args.out)
    print("%d files in %.3f s (%s)" % (len(files), elapsed, "serial" if args.serial else
                                       "scheduler " + args.scheduler if args.scheduler else
                                       "%d local workers" % args.workers), file=sys.stderr)


if __name__ == "__main__":
    main()
