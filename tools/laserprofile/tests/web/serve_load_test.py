"""Twenty viewers on loopback while `serve` measures a 5 kHz replay: every profile is measured,
at the replay's rate, with the results `measure` gives.

LP_WEB_LOAD_SECONDS sets how long the viewers watch (default 10; the issue's figure is 30),
LP_WEB_LOAD_RATE_HZ the replay's rate (sanitizer builds: 1000)."""
import json
import os
import signal
import socket
import threading
import time

from serve_fixture import TOOLS, Serve, live_measurement, measure_csv, scene

VIEWERS = 20
RATE_HZ = float(os.environ.get("LP_WEB_LOAD_RATE_HZ", "5000"))
SECONDS = float(os.environ.get("LP_WEB_LOAD_SECONDS", "10"))
MIN_UPDATES_HZ = 10  # per viewer, with the room a shared 2-core machine leaves (the page sends 30)


def viewer(port, stop, counts, k):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    tail = b""
    while not stop.is_set():
        chunk = s.recv(1 << 16)
        if not chunk:
            break
        data = tail + chunk
        counts[k] += data.count(b"\ndata: ")
        tail = data[-8:]
    s.close()


def test_twenty_viewers_change_neither_results_nor_rate(tmp_path):
    scan = scene(tmp_path / "scene.lps", lines=1000)
    tools = tmp_path / "tools.json"
    tools.write_text(json.dumps(TOOLS))
    # Without the noise filter's pass across lines every line is measured on its own, so each
    # round of the looped replay must give exactly measure's results.
    expected = measure_csv(scan, tools, tmp_path, ["--no-filter"])
    out = tmp_path / "live.jsonl"
    with Serve([scan, "--tools", tools, "--rate", RATE_HZ, "--loop", "--no-filter", "--json", out],
               tmp_path) as s:
        s.wait_lines(1)
        stop, counts = threading.Event(), [0] * VIEWERS
        threads = [threading.Thread(target=viewer, args=(s.port, stop, counts, k))
                   for k in range(VIEWERS)]
        start = s.request("GET", "/api/status")[1]["lines"]
        t0 = time.monotonic()
        for t in threads:
            t.start()
        time.sleep(SECONDS)
        status = s.request("GET", "/api/status")[1]
        elapsed = time.monotonic() - t0
        stop.set()
        for t in threads:
            t.join()
        assert s.stop(signal.SIGINT) == 0
    measured = status["lines"] - start
    print(f"{measured / elapsed:.0f} lines/s measured with {VIEWERS} viewers; "
          f"updates per viewer per second: {min(counts) / elapsed:.1f} to {max(counts) / elapsed:.1f}")
    assert measured >= 0.95 * RATE_HZ * elapsed
    assert min(counts) >= MIN_UPDATES_HZ * elapsed

    n = 0
    with open(out) as f:
        for row in f:
            r = json.loads(row)
            if "line" not in r:
                continue
            assert r["line"] == n, "a profile is missing"
            for name, m in r["measurements"].items():
                assert live_measurement(m) == expected[(n % 1000, name)], (n, name)
            n += 1
    assert n >= status["lines"]
