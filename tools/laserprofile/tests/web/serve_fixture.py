"""Starts `laserprofile serve` on a free loopback port for a test and stops it with a signal.

The program is named by LP_PROGRAM (set by ctest); scans are made with its `scene` command."""
import http.client
import json
import os
import re
import signal
import socket
import struct
import subprocess
import time

PROGRAM = os.environ.get("LP_PROGRAM", "laserprofile")
START_TIMEOUT_S = 30

# The README's tools for the demo scene (its slot, groove and bars lie on lines 400 to 940).
TOOLS = {"tools": [
    {"name": "slot-depth", "tool": "step", "reference": [137, 151], "target": [161, 167],
     "tolerance": {"min": -10.2, "max": -9.8}},
    {"name": "slot-width", "tool": "gapflush", "left": [137, 151], "right": [175, 188],
     "edgeDrop": 5.0},
    {"name": "groove-depth", "tool": "groove", "left": [202, 207], "right": [237, 242]},
    {"name": "bar-radius", "tool": "circle", "window": [67, 79], "rejectSigma": 3},
]}


def scene(path, lines=None, points=None):
    args = [PROGRAM, "scene", "--out", str(path)]
    if lines:
        args += ["--lines", str(lines)]
    if points:
        args += ["--points", str(points)]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    return path


def slot_lines_scan(src_csv, dst_csv, first=500, count=100):
    """The lines of the demo scene that cross the slot, numbered from 0: every line has it."""
    with open(src_csv) as f, open(dst_csv, "w") as out:
        for row in f:
            if row.startswith("line"):
                out.write(row)
                continue
            line, rest = row.split(",", 1)
            k = int(line) - first
            if 0 <= k < count:
                out.write(f"{k},{rest}")
    return dst_csv


def write_lps(src_csv, dst):
    """A CSV scan as a .lps file, as `serve` records one (docs/scan_formats.md)."""
    lines = {}
    with open(src_csv) as f:
        for row in f:
            if row.startswith("line"):
                continue
            k, _, x, y, z = row.split(",")[:5]
            lines.setdefault(int(k), []).append((float(x), float(y), float(z)))
    with open(dst, "wb") as out:
        out.write(b"LPSCAN1\n" + struct.pack("<Q", len(lines)))
        for k in sorted(lines):
            out.write(struct.pack("<II", len(lines[k]), 0))
            for p in lines[k]:
                out.write(struct.pack("<3d", *p))
    return dst


class Serve:
    """One running `serve`; `with Serve(...) as s:` stops it on leaving."""

    def __init__(self, args, cwd, stdin=subprocess.DEVNULL):
        self.args = [PROGRAM, "serve", "--listen", "127.0.0.1:0"] + [str(a) for a in args]
        self.cwd = cwd
        self.stdin = stdin

    def __enter__(self):
        self.out = open(os.path.join(self.cwd, "serve.out"), "w+")
        self.err = open(os.path.join(self.cwd, "serve.err"), "w+")
        self.proc = subprocess.Popen(self.args, cwd=self.cwd, stdin=self.stdin, stdout=self.out,
                                     stderr=self.err)
        deadline = time.monotonic() + START_TIMEOUT_S
        while time.monotonic() < deadline:
            self.out.seek(0)
            m = re.search(r"http://127\.0\.0\.1:(\d+)/(\S*)", self.out.read())
            if m:
                self.port = int(m.group(1))
                self.query = m.group(2)
                return self
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        self.stop()
        raise AssertionError("serve did not start: " + self.stderr())

    def __exit__(self, *exc):
        self.stop()

    def stop(self, sig=signal.SIGINT, timeout=30):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise AssertionError("serve did not end on its signal")
        return self.proc.returncode

    def stderr(self):
        self.err.seek(0)
        return self.err.read()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}/"

    def request(self, method, path, body=None, headers=None, raw_body=None):
        """(status, parsed JSON or text) of one request; Host and Origin as a browser sends them."""
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        h = {"Host": f"127.0.0.1:{self.port}"}
        if method != "GET":
            h["Origin"] = f"http://127.0.0.1:{self.port}"
        h.update(headers or {})
        data = raw_body if raw_body is not None else (json.dumps(body) if body is not None else None)
        c.request(method, path, body=data, headers=h)
        r = c.getresponse()
        data_bytes = r.read()
        c.close()
        if r.getheader("Content-Type", "").startswith("image/"):
            return r.status, data_bytes
        text = data_bytes.decode()
        try:
            return r.status, json.loads(text)
        except ValueError:
            return r.status, text

    def wait_lines(self, n, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            status, s = self.request("GET", "/api/status")
            if status == 200 and s["lines"] >= n:
                return s
            time.sleep(0.05)
        raise AssertionError(f"fewer than {n} lines measured in {timeout} s")


def events(port, count, timeout=10, headers=None):
    """The first `count` events of the event stream, parsed (fewer when it ends or times out)."""
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    except OSError:
        return []
    h = {"Host": f"127.0.0.1:{port}"}
    h.update(headers or {})
    s.sendall(("GET /api/events HTTP/1.1\r\n" + "".join(f"{k}: {v}\r\n" for k, v in h.items())
               + "\r\n").encode())
    buf, got = b"", []
    deadline = time.monotonic() + timeout
    while len(got) < count and time.monotonic() < deadline:
        try:
            chunk = s.recv(1 << 16)
        except OSError:
            break
        if not buf and chunk and not chunk.startswith(b"HTTP/1.1 200"):
            break
        if not chunk:
            break
        buf += chunk
        while b"\ndata: " in buf:
            start = buf.index(b"\ndata: ") + 7
            end = buf.find(b"\n\n", start)
            if end < 0:
                break
            got.append(json.loads(buf[start:end]))
            buf = buf[end:]
    s.close()
    return got


def measure_csv(scan, tools_path, cwd, extra=()):
    """measurements.csv of `measure` on the same scan: {(line, tool): (value, sigma, status, pass)}."""
    out = os.path.join(cwd, "job")
    subprocess.run([PROGRAM, "measure", str(scan), "--tools", str(tools_path), "--out", out,
                    "--no-picture", "--quiet", *extra], check=True, cwd=cwd)
    with open(os.path.join(out, "measurements.csv")) as f:
        return parse_measurements(f.read())


def parse_measurements(text):
    """{(line, tool): (value, sigma, status, pass, correlated)} of a measurements.csv."""
    rows = text.splitlines()
    names = rows[0].split(",")
    table = {}
    for row in rows[1:]:
        r = dict(zip(names, row.split(",")))
        passed = {"1": True, "0": False}.get(r["pass"])  # empty: no tolerance
        table[(int(r["line"]), r["tool"])] = (r["value"], r["sigma"], r["status"], passed,
                                             r.get("correlated", "0") == "1")
    return table


def live_measurement(m):
    """A result of the JSON lines in the form of parse_measurements."""
    return (as_csv_value(m.get("value")), as_csv_value(m.get("sigma")), m["status"], m["pass"],
            m.get("correlated", False))


def as_csv_value(v):
    return "" if v is None else "%.9g" % v
