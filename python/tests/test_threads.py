"""Whole-scan operations release the GIL for their work and their conversions: Python threads over
separate scans run side by side and get the serial results."""
import os
import sys
import threading
import time

import pytest

from conftest import SOURCE_DIR

sys.path.insert(0, os.path.join(SOURCE_DIR, "bench"))
import python_bench as bench  # noqa: E402

CORES = len(os.sched_getaffinity(0))


def results(fn, scans):
    """repr of each call's result (the scans are written by some calls: each gets a copy)."""
    out = [None] * len(scans)

    def work(k):
        out[k] = repr(fn(scans[k].copy()))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(scans))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return out


@pytest.mark.parametrize("name", sorted(bench.whole_scan_calls()))
def test_threads_get_the_serial_results(name):
    fn = bench.whole_scan_calls()[name]
    scans = [bench.sized_scan(40 + 10 * k, 300) for k in range(4)]
    assert results(fn, scans) == [repr(fn(s.copy())) for s in scans]


def spin_rate(target, *args):
    """Loops per second of this thread while `target` runs in another."""
    worker = threading.Thread(target=target, args=args)
    n, t = 0, time.perf_counter()
    worker.start()
    while worker.is_alive():
        n += 1
    return n / (time.perf_counter() - t)


def free_share(fn, scan):
    """How much of a call's time another Python thread runs: its loop rate while the call runs in
    a thread / its rate beside a sleeping thread (about 1 when the GIL is released, about 0 when
    it is held)."""
    return spin_rate(fn, scan) / spin_rate(time.sleep, 0.05)


@pytest.mark.skipif(CORES < 2, reason="needs 2 cores, this machine gives %d" % CORES)
@pytest.mark.parametrize("name", sorted(bench.whole_scan_calls()))
def test_other_threads_run_while_a_whole_scan_call_works(name):
    scan = bench.sized_scan(400, 2048)
    share = max(free_share(bench.whole_scan_calls()[name], scan) for _ in range(3))
    assert share >= 0.4, "%s: other threads ran %.2f of the call's time" % (name, share)


# A wall-clock figure, which a shared or busy machine (a CI run beside other tests) cannot hold:
# asked for with LP_TIMING_TESTS=1 on a quiet machine; bench/python_bench.py --only-gil measures it.
@pytest.mark.skipif(os.environ.get("LP_TIMING_TESTS") != "1" or CORES < 4
                    or os.getloadavg()[0] > CORES - 4,
                    reason="a timing check: LP_TIMING_TESTS=1 and 4 idle cores (%d cores, load %.1f)"
                    % (CORES, os.getloadavg()[0]))
@pytest.mark.parametrize("name", sorted(bench.whole_scan_calls()))
def test_four_threads_take_well_under_the_sequential_time(name):
    # The benchmark's figure is 0.35 on 4 idle cores; a call that holds the GIL gives about 1
    # however often it is timed, so the best of three tries stands against other tests' load.
    scans = [bench.sized_scan(400, 2048) for _ in range(4)]
    ratios = []
    for _ in range(3):
        ratios.append(bench.thread_ratio(bench.whole_scan_calls()[name], scans))
        if ratios[-1] <= 0.8:
            return
    pytest.fail("%s: 4 threads take %s of the sequential time" % (name, ", ".join("%.2f" % r for r in ratios)))
