#!/usr/bin/env python3
"""What the page of `laserprofile serve` costs: the CPU time two viewers add to measuring a 5 kHz
replay of 2048-point profiles, the update rate they see, and the page's first load.

    /usr/bin/python3 tools/laserprofile/bench/serve_bench.py build/release/tools/laserprofile/laserprofile
        [--seconds 5] [--repetitions 5] [--viewers 2] [--rate 5000] [--points 2048]

The CPU time is the serve process's (all its threads, from /proc), in windows with and without
viewers taken alternately on the same process; the ratio is with / without. The measuring
thread's own (the process's first thread, which runs the source) is given beside it: what the
viewers cost it is only what their snapshot costs to hand over."""
import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import tempfile
import threading
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid, thread=None):
    """The CPU time of the process (all its threads), or of one thread of it."""
    path = f"/proc/{pid}/stat" if thread is None else f"/proc/{pid}/task/{thread}/stat"
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def processor():
    with open("/proc/cpuinfo") as f:
        for row in f:
            if row.startswith("model name"):
                return row.split(":", 1)[1].strip()
    return "unknown"


def lines_measured(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(f"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n"
              .encode())
    reply = b""
    while True:
        chunk = s.recv(4096)
        if not chunk:
            break
        reply += chunk
    s.close()
    return int(re.search(rb'"lines":(\d+)', reply).group(1))


class Viewer(threading.Thread):
    def __init__(self, port):
        super().__init__(daemon=True)
        self.port, self.events, self.stop = port, 0, threading.Event()

    def run(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        s.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n\r\n".encode())
        tail = b""
        while not self.stop.is_set():
            data = tail + s.recv(1 << 16)
            self.events += data.count(b"\ndata: ")
            tail = data[-8:]
        s.close()


def first_load(url, times):
    """(load event, first profile drawn) in ms after navigation, over `times` fresh loads."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        return None
    profile = tempfile.mkdtemp(prefix="lp-bench-chromium-")
    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    for a in ["--headless=new", "--disable-background-networking", "--disable-component-update",
              "--disable-sync", "--no-first-run", "--disable-gpu", "--window-size=1600,1000",
              "--user-data-dir=" + profile] + (["--no-sandbox"] if os.geteuid() == 0 else []):
        o.add_argument(a)
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
    loads, frames = [], []
    try:
        for _ in range(times):
            d.get("about:blank")
            d.get(url)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                v = d.execute_script("return [performance.getEntriesByType('navigation')[0]"
                                     ".loadEventEnd, typeof state !== 'undefined' && state.firstFrameMs]")
                if v[0] and v[1]:
                    loads.append(v[0])
                    frames.append(v[1])
                    break
                time.sleep(0.02)
    finally:
        d.quit()
        shutil.rmtree(profile, ignore_errors=True)
    return loads, frames


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("program")
    ap.add_argument("--seconds", type=float, default=5)
    ap.add_argument("--repetitions", type=int, default=5)
    ap.add_argument("--viewers", type=int, default=2)
    ap.add_argument("--rate", type=float, default=5000)
    ap.add_argument("--points", type=int, default=2048)
    ap.add_argument("--loads", type=int, default=10)
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="lp-serve-bench-")
    try:
        scan = os.path.join(work, "scene.lps")
        subprocess.run([a.program, "scene", "--out", scan, "--lines", "1000", "--points",
                        str(a.points)], check=True, stdout=subprocess.DEVNULL)
        tools = os.path.join(work, "tools.json")
        with open(tools, "w") as f:
            f.write('{"tools": [{"name": "slot-depth", "tool": "step", "reference": [140, 154], '
                    '"target": [159, 167]}, {"name": "slot-width", "tool": "gapflush", "left": '
                    '[140, 154], "right": [173, 190], "edgeDrop": 1.0}]}')
        out = open(os.path.join(work, "serve.out"), "w+")
        p = subprocess.Popen([a.program, "serve", scan, "--tools", tools, "--rate", str(a.rate),
                              "--loop", "--listen", "127.0.0.1:0"], stdout=out,
                             stderr=subprocess.DEVNULL)
        try:
            port = None
            for _ in range(600):
                out.seek(0)
                m = re.search(r"127\.0\.0\.1:(\d+)/", out.read())
                if m:
                    port = int(m.group(1))
                    break
                time.sleep(0.05)
            if port is None:
                raise SystemExit("serve did not start")
            time.sleep(1)  # past the start
            print(f"processor: {processor()}, {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
            cpu = {0: [], a.viewers: []}
            main = {0: [], a.viewers: []}  # the measuring thread's
            rates, hz = [], []
            for _ in range(a.repetitions):
                for n in (0, a.viewers):
                    vs = [Viewer(port) for _ in range(n)]
                    for v in vs:
                        v.start()
                    time.sleep(0.5)
                    c0, l0, e0, t0 = cpu_seconds(p.pid), lines_measured(port), [v.events for v in vs], time.monotonic()
                    m0 = cpu_seconds(p.pid, p.pid)
                    time.sleep(a.seconds)
                    c1, l1, t1 = cpu_seconds(p.pid), lines_measured(port), time.monotonic()
                    m1 = cpu_seconds(p.pid, p.pid)
                    for v in vs:
                        v.stop.set()
                    cpu[n].append((c1 - c0) / (l1 - l0) * 1e6)  # CPU microseconds per line
                    main[n].append((m1 - m0) / (l1 - l0) * 1e6)
                    rates.append((l1 - l0) / (t1 - t0))
                    hz += [(v.events - e) / (t1 - t0) for v, e in zip(vs, e0)]
                    for v in vs:
                        v.join(timeout=5)
            ratios = [w / wo for w, wo in zip(cpu[a.viewers], cpu[0])]
            print(f"CPU per line without viewers: {min(cpu[0]):.1f}-{max(cpu[0]):.1f} us; with "
                  f"{a.viewers}: {min(cpu[a.viewers]):.1f}-{max(cpu[a.viewers]):.1f} us")
            print(f"with / without, per window pair: {min(ratios):.3f}-{max(ratios):.3f} "
                  f"(median {statistics.median(ratios):.3f})")
            mains = [w / wo for w, wo in zip(main[a.viewers], main[0])]
            print(f"the measuring thread alone: {min(main[0]):.1f}-{max(main[0]):.1f} / "
                  f"{min(main[a.viewers]):.1f}-{max(main[a.viewers]):.1f} us per line, with / "
                  f"without {min(mains):.3f}-{max(mains):.3f} (median {statistics.median(mains):.3f})")
            print(f"lines measured per second: {min(rates):.0f}-{max(rates):.0f} (rate {a.rate:g})")
            if hz:
                print(f"updates per viewer per second: {min(hz):.1f}-{max(hz):.1f}")
            if a.loads > 0:
                r = first_load(f"http://127.0.0.1:{port}/", a.loads)
                if r and r[0]:
                    print(f"first load: load event {min(r[0]):.0f}-{max(r[0]):.0f} ms, first "
                          f"profile drawn {min(r[1]):.0f}-{max(r[1]):.0f} ms after navigation "
                          f"({len(r[0])} loads)")
        finally:
            p.send_signal(2)
            p.wait(30)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
