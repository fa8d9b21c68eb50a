"""`laserprofile serve` over HTTP: what it refuses, what it saves, and that it ends cleanly."""
import json
import os
import signal
import socket
import subprocess
import time

import pytest

from serve_fixture import (TOOLS, Serve, as_csv_value, events, live_measurement, measure_csv,
                           parse_measurements, scene, slot_lines_scan, write_lps)


@pytest.fixture(scope="module")
def scan(tmp_path_factory):
    return scene(tmp_path_factory.mktemp("scan") / "scene.csv", lines=1000)


@pytest.fixture
def plate_tools(tmp_path):
    """A tool that measures the bare plate too (the first and last lines of the scene)."""
    p = tmp_path / "plate.json"
    p.write_text(json.dumps({"tools": [TOOLS["tools"][0]]}))
    return p


@pytest.fixture
def tools(tmp_path):
    p = tmp_path / "tools.json"
    p.write_text(json.dumps(TOOLS))
    return p


def raw(port, text):
    """The status line's code of a request sent byte for byte."""
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(text.encode() if isinstance(text, str) else text)
    reply = b""
    while b"\r\n" not in reply:
        chunk = s.recv(4096)
        if not chunk:
            break
        reply += chunk
    s.close()
    return int(reply.split(b" ")[1]) if reply else 0


def test_bad_requests_are_refused_naming_the_reason(scan, tools, tmp_path):
    with Serve([scan, "--tools", tools, "--rate", 500, "--loop"], tmp_path) as s:
        host = f"Host: 127.0.0.1:{s.port}\r\n"
        assert raw(s.port, f"GET /../tools.json HTTP/1.1\r\n{host}\r\n") == 400
        assert raw(s.port, f"GET /%2e%2e/tools.json HTTP/1.1\r\n{host}\r\n") == 400
        assert raw(s.port, f"GET /tools.json HTTP/1.1\r\n{host}\r\n") == 404  # only the assets
        assert raw(s.port, "GET / HTTP/1.1\r\nHost: attacker.example\r\n\r\n") == 421
        assert s.request("PUT", "/api/tools", TOOLS,
                         {"Origin": "http://attacker.example"})[0] == 403
        status, reply = s.request("PUT", "/api/tools", raw_body="x" * (300 * 1024))
        assert status == 413
        assert raw(s.port, f"GET / HTTP/1.1\r\n{host}" + "X-Pad: " + "a" * 7000 + "\r\n" * 1
                   + "".join(f"X-{k}: {'b' * 4000}\r\n" for k in range(4)) + "\r\n") in (400, 431)

        status, reply = s.request("PUT", "/api/tools", raw_body='{"tools": [{"name": "a",')
        assert status == 400 and "not valid JSON at byte" in reply["error"]
        bad = {"tools": [{"name": "w", "tool": "step", "reference": [150, 140], "target": [1, 2]}]}
        status, reply = s.request("PUT", "/api/tools", bad)
        assert status == 400
        assert reply["error"] == ('request: tool "w": field "reference": yMin is greater than '
                                  'yMax')
        status, reply = s.request("PUT", "/api/tools", {"tools": [{"name": "w", "tool": "cone",
                                                                   "window": [0, 1]}]})
        assert status == 400 and 'field "tool"' in reply["error"]
        # A golden profile is a file beside TOOLS.json: nothing else of the machine is read.
        for golden in ["/etc/passwd", "/dev/zero", "../scan/scene.csv", "missing.csv"]:
            status, reply = s.request("PUT", "/api/tools", {"tools": [
                {"name": "g", "tool": "template", "window": [0, 9], "golden": golden}]})
            assert status == 400 and 'tool "g": field "golden"' in reply["error"], reply
        status, reply = s.request("POST", "/api/record", {"on": True})
        assert status == 409 and "--record-dir" in reply["error"]
        # Nothing of the refused requests reached the run.
        assert s.request("GET", "/api/tools")[1]["tools"] == TOOLS["tools"]


def test_token_is_asked_on_every_request(scan, tools, tmp_path):
    token = "a1b2c3d4e5f6a7b8c9d0"
    with Serve([scan, "--tools", tools, "--rate", 200, "--loop", "--token", token], tmp_path) as s:
        assert s.query == "?token=" + token
        assert s.request("GET", "/")[0] == 401
        assert s.request("GET", "/api/status")[0] == 401
        assert s.request("GET", "/api/status", headers={"X-LP-Token": token[:-1] + "x"})[0] == 401
        assert s.request("GET", "/?token=" + token)[0] == 200
        assert s.request("GET", "/api/status", headers={"Cookie": "lp_token=" + token})[0] == 200
        assert not events(s.port, 1, timeout=2)
        assert events(s.port, 1, headers={"X-LP-Token": token})


def test_save_writes_the_page_tools_and_refuses_a_file_changed_since(scan, tools, tmp_path):
    with Serve([scan, "--tools", tools, "--rate", 500, "--loop"], tmp_path) as s:
        page = json.loads(json.dumps(TOOLS))
        page["tools"][0]["target"] = [160, 166]
        page["noise"] = {"noiseSigma": 0.01}  # the job's noise model travels with the tools
        assert s.request("PUT", "/api/tools", page)[0] == 200
        ev = events(s.port, 12)
        assert ev[-1]["tools"][0]["windows"][1] == [160, 166]  # measured with the new window
        assert s.request("POST", "/api/save")[0] == 200
        assert json.loads(tools.read_text()) == page
        assert s.request("GET", "/api/tools")[1]["noise"] == page["noise"]
        assert not [f for f in os.listdir(tmp_path) if f.startswith("tools.json.")]  # no temporary

        tools.write_text(json.dumps(TOOLS))  # someone else's edit
        status, reply = s.request("POST", "/api/save")
        assert status == 409 and "changed by someone else" in reply["error"]
        assert json.loads(tools.read_text()) == TOOLS
        assert s.request("POST", "/api/reload")[0] == 200
        assert s.request("GET", "/api/tools")[1]["tools"] == TOOLS["tools"]
        assert s.request("POST", "/api/save")[0] == 200


def test_stored_scan_table_and_lines_are_the_measure_job(scan, tools, tmp_path):
    expected = measure_csv(scan, tools, tmp_path)
    with Serve([scan, "--tools", tools, "--rate", 100], tmp_path) as s:
        status, text = s.request("GET", "/api/scan/measurements.csv")
        assert status == 200
        assert parse_measurements(text) == expected
        status, line = s.request("GET", "/api/scan/line?n=150")
        assert status == 200 and line["line"] == 150
        for t in line["tools"]:
            assert (as_csv_value(t["value"]), as_csv_value(t["sigma"]), t["status"],
                    t["pass"]) == expected[(150, t["name"])][:4]
        assert line["features"], "the corners found on the line"
        status, png = s.request("GET", "/api/scan/topview.png")
        assert status == 200
        for bad in ["1000", "-1", "1e2", "", "7x"]:
            status, reply = s.request("GET", "/api/scan/line?n=" + bad)
            assert status == 400 and 'field "n"' in reply["error"], bad
        # A click on the top view: columns run along the lines, the axes beside them are no line.
        picked = [s.request("GET", f"/api/scan/line?column={c}")[1]["line"] for c in (100, 200)]
        assert 0 < picked[0] < picked[1] < 1000
        for bad in ["0", "99999", "x"]:
            status, reply = s.request("GET", "/api/scan/line?column=" + bad)
            assert status == 400 and 'field "column"' in reply["error"], bad


def test_signal_flushes_every_result_and_closes_the_recording(scan, tools, plate_tools, tmp_path):
    rec = tmp_path / "rec"
    rec.mkdir()
    out = tmp_path / "live.jsonl"
    with Serve([scan, "--tools", tools, "--rate", 2000, "--loop", "--json", out,
                "--record-dir", rec], tmp_path) as s:
        s.wait_lines(50)
        assert s.request("POST", "/api/record", {"on": True})[0] == 200
        s.wait_lines(400)
        assert s.stop(signal.SIGTERM) == 0
    results = [json.loads(l) for l in out.read_text().splitlines()]
    lines = [r["line"] for r in results if "line" in r]
    assert lines == list(range(len(lines))) and len(lines) >= 400
    assert "end" in results[-1]
    (recording,) = rec.iterdir()
    check = subprocess.run([os.environ.get("LP_PROGRAM"), "measure", recording, "--tools", plate_tools,
                            "--out", tmp_path / "recjob", "--no-picture", "--quiet"], cwd=tmp_path)
    assert check.returncode == 0  # a complete .lps the readers take


def test_slow_stalled_and_reconnecting_viewers_change_nothing(scan, tools, tmp_path):
    expected = measure_csv(scan, tools, tmp_path)
    out = tmp_path / "live.jsonl"
    with Serve([scan, "--tools", tools, "--rate", 300, "--json", out, "--exit-at-end"],
               tmp_path) as s:
        # A viewer that asks and never reads, and 100 that come and go.
        stalled = socket.create_connection(("127.0.0.1", s.port))
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stalled.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{s.port}\r\n\r\n".encode())
        for _ in range(100):
            if s.proc.poll() is not None:
                break
            events(s.port, 1, timeout=2)
        assert s.proc.wait(60) == 0
        stalled.close()
    live = {}
    for r in map(json.loads, out.read_text().splitlines()):
        for name, m in r.get("measurements", {}).items():
            live[(r["line"], name)] = live_measurement(m)
    assert live == expected


def test_standard_input_is_measured_and_a_signal_ends_a_waiting_stream(scan, plate_tools,
                                                                       tmp_path):
    tools = plate_tools
    out = tmp_path / "live.jsonl"
    rows = open(scan).read().splitlines(keepends=True)
    first_lines = [r for r in rows[1:] if int(r.split(",", 1)[0]) < 50]
    with Serve(["-", "--tools", tools, "--json", out, "--calib-lines", 10], tmp_path,
               stdin=subprocess.PIPE) as s:
        s.proc.stdin.write("".join(first_lines).encode())
        s.proc.stdin.flush()
        # Line 48 is read once 45 are measured (the noise filter holds four); the last line is
        # whole only when the next begins or the input ends.
        s.wait_lines(45)
        # The pipe stays open: the stream waits for more, and the signal must end it.
        assert s.stop(signal.SIGTERM) == 0
    results = [json.loads(l) for l in out.read_text().splitlines()]
    lines = [r["line"] for r in results if "line" in r]
    assert lines == list(range(len(lines))) and len(lines) >= 49
    assert results[-1]["end"]["lines"] == len(lines)


def test_a_tool_anchored_to_another_tool_follows_its_value(scan, tools, tmp_path):
    # The groove measured again with windows placed around the first groove tool's center.
    page = json.loads(json.dumps(TOOLS))
    page["tools"].append({"name": "groove-again", "tool": "groove", "left": [-20, -15],
                          "right": [15, 20], "anchor": {"tool": "groove-depth", "value": "center"}})
    with Serve([scan, "--tools", tools, "--rate", 2000, "--loop"], tmp_path) as s:
        assert s.request("PUT", "/api/tools", page)[0] == 200
        status, line = s.request("GET", "/api/scan/line?n=600")
        assert status == 200
        by = {t["name"]: t for t in line["tools"]}
        base, again = by["groove-depth"], by["groove-again"]
        assert base["status"] == "ok" and again["status"] == "ok", again
        assert abs(again["value"] - base["value"]) < 0.05
        assert abs(again["windows"][0][0] - 202) < 3  # placed at the center - 20
        seen = 0
        for ev in events(s.port, 40):
            t = {x["name"]: x for x in ev["tools"]}
            if "groove-again" not in t or not 450 <= ev["line"] % 1000 <= 900:
                continue  # the groove lies on lines 400 to 940 of the scene
            assert t["groove-again"]["status"] == "ok", ev["line"]
            assert abs(t["groove-again"]["windows"][0][0] - 202) < 3
            seen += 1
        assert seen > 0


def test_a_recording_replays_in_place_of_the_live_source_and_gives_it_back(scan, tools, tmp_path):
    rec = tmp_path / "rec"
    rec.mkdir()
    write_lps(slot_lines_scan(scan, tmp_path / "slot.csv"), rec / "part.lps")  # 100 lines
    (rec / "notes.txt").write_text("not a scan")
    (rec / "fake.lps").write_text("not a recording either")
    (rec / "link.lps").symlink_to(rec / "part.lps")
    # The replay's stages are calibrated as the live run's: on the live scan.
    expected = measure_csv(rec / "part.lps", tools, tmp_path, ["--calib-scan", str(scan)])
    out = tmp_path / "live.jsonl"
    with Serve([scan, "--tools", tools, "--rate", 2000, "--loop", "--record-dir", rec,
                "--json", out], tmp_path) as s:
        status, listing = s.request("GET", "/api/recordings")
        assert status == 200 and listing["replaying"] is None
        assert listing["recordings"] == [{"name": "part.lps", "lines": 100,
                                          "bytes": os.path.getsize(rec / "part.lps")}]
        refused = [({"file": "../part.lps"}, 400, "without a folder"),
                   ({"file": str(rec / "part.lps")}, 400, "without a folder"),
                   ({"file": "notes.txt"}, 400, "not a recording (.lps)"),
                   ({"file": "fake.lps"}, 400, "not a recording: "),
                   ({"file": "link.lps"}, 404, "no recording link.lps"),
                   ({"file": "gone.lps"}, 404, "no recording gone.lps"),
                   ({"file": ".lps"}, 400, "not begin with '.'"),
                   ({"file": 7}, 400, 'field "file"'),
                   ({"rate": 10}, 400, 'field "file"'),
                   ({"file": "part.lps", "rate": -1}, 400, 'field "rate"'),
                   ({"file": "part.lps", "rate": "fast"}, 400, 'field "rate"')]
        for body, code, words in refused:
            status, reply = s.request("POST", "/api/replay", body)
            assert status == code and words in reply["error"], (body, reply)

        # While one is recorded, it is neither offered nor replayed.
        assert s.request("POST", "/api/record", {"on": True})[0] == 200
        s.wait_lines(s.request("GET", "/api/status")[1]["lines"] + 20)
        names = [r["name"] for r in s.request("GET", "/api/recordings")[1]["recordings"]]
        (busy,) = [n for n in os.listdir(rec) if n.startswith("recording-")]
        assert busy not in names
        status, reply = s.request("POST", "/api/replay", {"file": busy})
        assert status == 409 and "being recorded" in reply["error"]
        assert s.request("POST", "/api/record", {"on": False})[0] == 200

        # A replay to its end: the recording's lines measured as `measure` measures them, then
        # the live source again by itself.
        assert s.request("POST", "/api/replay", {"file": "part.lps", "rate": 100})[0] == 200
        assert s.request("GET", "/api/recordings")[1]["replaying"] == "part.lps"
        seen = events(s.port, 75)
        replayed = [e for e in seen if e["replay"]]
        assert len(replayed) > 10
        for e in replayed:
            assert e["replay"] == {"file": "part.lps", "lines": 100, "rate": 100}
            for t in e["tools"]:
                assert (as_csv_value(t["value"]), as_csv_value(t["sigma"]), t["status"],
                        t["pass"]) == expected[(e["line"], t["name"])][:4], (e["line"], t["name"])
        assert [e["line"] for e in replayed] == sorted(e["line"] for e in replayed)
        assert replayed[-1]["line"] >= 90
        assert seen[-1]["replay"] is None and seen[-1]["lines"] < seen[-1]["line"]  # live again
        assert s.request("GET", "/api/recordings")[1]["replaying"] is None

        # And one ended when asked.
        assert s.request("POST", "/api/replay", {"file": "part.lps", "rate": 20})[0] == 200
        assert any(e["replay"] for e in events(s.port, 3))
        assert s.request("POST", "/api/live")[0] == 200
        assert all(e["replay"] is None for e in events(s.port, 3))
    # The live source was measured all along, every line of it.
    lines = [r["line"] for r in map(json.loads, out.read_text().splitlines()) if "line" in r]
    assert lines == list(range(len(lines))) and len(lines) > 4000
