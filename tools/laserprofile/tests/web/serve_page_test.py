"""The page of `laserprofile serve` in a real browser: headless Chromium driven by Selenium."""
import json
import os
import shutil
import tempfile
import time

import pytest

from serve_fixture import TOOLS, Serve, measure_csv, scene, slot_lines_scan

CHROMIUM, CHROMEDRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"
webdriver = pytest.importorskip("selenium.webdriver", reason="python3-selenium is not installed")
if not (os.path.exists(CHROMIUM) and os.path.exists(CHROMEDRIVER)):
    pytest.skip("chromium and chromium-driver are not installed", allow_module_level=True)
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402
from selenium.common.exceptions import (StaleElementReferenceException,  # noqa: E402
                                        WebDriverException)


def until(what, check, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            v = check()
        except StaleElementReferenceException:  # the table was drawn anew meanwhile
            v = None
        if v:
            return v
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


@pytest.fixture
def browser():
    profile = tempfile.mkdtemp(prefix="lp-chromium-")
    o = webdriver.ChromeOptions()
    o.binary_location = CHROMIUM
    for a in ["--headless=new", "--disable-background-networking", "--disable-component-update",
              "--disable-sync", "--no-first-run", "--disable-gpu", "--window-size=1600,1000",
              "--user-data-dir=" + profile]:
        o.add_argument(a)
    if os.geteuid() == 0:
        o.add_argument("--no-sandbox")
    o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    # On a loaded machine Chromium can miss chromedriver's start-up deadline once.
    try:
        d = webdriver.Chrome(service=Service(CHROMEDRIVER), options=o)
    except WebDriverException:
        d = webdriver.Chrome(service=Service(CHROMEDRIVER), options=o)
    yield d
    d.quit()
    shutil.rmtree(profile, ignore_errors=True)


def test_page_draws_measures_and_saves(browser, tmp_path):
    d = browser
    whole = scene(tmp_path / "scene.csv", lines=1000)
    scan = slot_lines_scan(whole, tmp_path / "slot.csv")  # every line crosses the slot
    tools = tmp_path / "tools.json"
    tools.write_text(json.dumps(TOOLS))
    rec = tmp_path / "rec"
    rec.mkdir()
    with Serve([scan, "--tools", tools, "--rate", 1000, "--loop", "--record-dir", rec],
               tmp_path) as s:
        d.get(s.url)
        count = lambda: int(d.find_element(By.ID, "frame-count").get_attribute("textContent"))
        until("the first profiles", lambda: count() >= 3)
        first = count()
        until("more profiles", lambda: count() >= first + 10)
        dark = d.execute_script("""
            const c = document.getElementById('profile'), g = c.getContext('2d');
            const p = g.getImageData(0, 0, c.width, c.height).data;
            let n = 0;
            for (let k = 0; k < p.length; k += 4) if (p[k] < 60 && p[k + 1] < 60 && p[k + 2] < 80) ++n;
            return n;""")
        assert dark > 500, "the profile is not drawn"
        assert d.find_element(By.CSS_SELECTOR, 'tr[data-tool="slot-depth"]').get_attribute(
            "class") == "pass"

        # Drag the step's target window from the slot's floor onto the plate beside it.
        canvas = d.find_element(By.ID, "profile")
        x, y, w, h, dx = d.execute_script("""
            const t = state.frame.tools[0], win = t.windows[1], dpr = devicePixelRatio;
            const r = document.getElementById('profile').getBoundingClientRect();
            const mid = (win[0] + win[1]) / 2;
            return [px(mid) / dpr, r.height / 2, r.width, r.height, (px(mid - 30) - px(mid)) / dpr];""")
        before = d.execute_script("return state.frame.tools[0].value")
        assert before == pytest.approx(-10, abs=0.5)
        ActionChains(d).move_to_element_with_offset(canvas, x - w / 2, y - h / 2).click_and_hold() \
            .move_by_offset(dx / 2, 0).move_by_offset(dx / 2, 0).release().perform()
        until("the moved window measured", lambda: d.execute_script(
            "const t = state.frame.tools[0]; return t.windows[1][1] < 145 && t.status === 'ok';"))
        after = d.execute_script("return state.frame.tools[0].value")
        assert abs(after) < 1, f"the step still measures the slot: {after}"
        d.find_element(By.ID, "save").click()
        until("the save", lambda: "saved" in d.find_element(By.ID, "message").text)
        target = json.loads(tools.read_text())["tools"][0]["target"]
        assert target == pytest.approx([y - 30 for y in TOOLS["tools"][0]["target"]], abs=1.0)

        # A tolerance the bar's radius cannot meet turns its row red.
        row = d.find_element(By.CSS_SELECTOR, 'tr[data-tool="bar-radius"]')
        row.find_element(By.CSS_SELECTOR, ".tol-min").send_keys("0")
        row.find_element(By.CSS_SELECTOR, ".tol-max").send_keys("1", Keys.TAB)
        until("the red row", lambda: d.find_element(
            By.CSS_SELECTOR, 'tr[data-tool="bar-radius"]').get_attribute("class") == "fail")
        assert until("the row's colour", lambda: d.find_element(
            By.CSS_SELECTOR, 'tr[data-tool="bar-radius"] td').value_of_css_property(
            "background-color")) == "rgba(253, 226, 225, 1)"

        d.find_element(By.ID, "record").click()
        until("recording", lambda: "on" in d.find_element(By.ID, "record").get_attribute("class"))
        time.sleep(0.3)
        d.find_element(By.ID, "record").click()
        until("the recording closed", lambda: "on" not in d.find_element(
            By.ID, "record").get_attribute("class"))
        assert len(os.listdir(rec)) == 1

        artefacts = os.environ.get("LP_ARTEFACTS", str(tmp_path))
        os.makedirs(artefacts, exist_ok=True)
        d.save_screenshot(os.path.join(artefacts, "serve_page.png"))

        # The recording replayed in the page, in place of the live profiles, until "live".
        (name,) = os.listdir(rec)
        until("the recording offered", lambda: name in [o.get_attribute("value") for o in Select(
            d.find_element(By.ID, "recordings")).options])
        Select(d.find_element(By.ID, "recordings")).select_by_value(name)
        rate = d.find_element(By.ID, "replay-rate")
        rate.clear()
        rate.send_keys("100")
        d.find_element(By.ID, "replay").click()
        until("the replay shown", lambda: d.find_element(By.ID, "replay-file").text == name
              and d.find_element(By.ID, "replay-state").is_displayed())
        replayed = count()
        until("replayed profiles", lambda: count() >= replayed + 5 and d.execute_script(
            "return state.frame.replay !== null && state.frame.profile.y.length > 100"))
        assert "/" in d.find_element(By.ID, "replay-progress").text
        d.find_element(By.ID, "replay-live").click()
        until("live again", lambda: d.execute_script("return state.frame.replay === null")
              and not d.find_element(By.ID, "replay-state").is_displayed())

        # A click on the stored scan's top view shows that line with the tools, until "live".
        view = d.find_element(By.ID, "topview")
        until("the top view", lambda: d.execute_script("return arguments[0].naturalWidth", view))
        d.execute_script("arguments[0].scrollIntoView()", view)
        # Column 120 of the picture: 50 lines into the data, right of its axis.
        dx = d.execute_script("const v = arguments[0]; "
                              "return 120 * v.clientWidth / v.naturalWidth - v.clientWidth / 2", view)
        ActionChains(d).move_to_element_with_offset(view, dx, 0).click().perform()
        line = until("the picked line", lambda: d.execute_script(
            "return state.pausedFrame && state.pausedFrame.line + 1"))
        assert 1 <= line <= 100
        d.find_element(By.ID, "live").click()
        assert d.execute_script("return state.pausedFrame") is None
        # The editor offers the other tools' values as anchors.
        d.find_element(By.ID, "add-tool").click()
        form = d.find_element(By.ID, "editor")
        Select(form.find_element(By.NAME, "tool")).select_by_visible_text("groove")
        Select(form.find_element(By.NAME, "anchor")).select_by_visible_text("groove-depth center")
        form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        assert until("the anchored tool", lambda: d.execute_script(
            "const t = state.defs.find((x) => x.tool === 'groove' && x.anchor && x.anchor.tool);"
            "return t && t.anchor;")) == {"tool": "groove-depth", "value": "center"}
        errors = [e for e in d.get_log("browser") if e["level"] == "SEVERE"]
        assert not errors, errors


def add_tool(d, name, kind, windows, options, measure=None):
    """Adds a tool through the page's editor: its kind, value, windows and options typed in."""
    d.find_element(By.ID, "add-tool").click()
    form = d.find_element(By.ID, "editor")
    until("the editor shown", form.is_displayed)
    field = form.find_element(By.NAME, "name")
    field.clear()
    field.send_keys(name)
    Select(form.find_element(By.NAME, "tool")).select_by_visible_text(kind)
    if measure:
        Select(form.find_element(By.NAME, "measure")).select_by_visible_text(measure)
    for window, (lo, hi) in windows.items():
        for end, v in ((0, lo), (1, hi)):
            box = form.find_element(By.NAME, f"win-{window}-{end}")
            box.clear()
            box.send_keys(str(v))
    for option, v in options.items():
        el = form.find_element(By.NAME, option)
        if el.tag_name == "select":
            Select(el).select_by_visible_text(v)
        else:
            el.clear()
            el.send_keys(v)
    form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
    until(name + " added", lambda: d.execute_script(
        "return state.defs.some((t) => t.name === arguments[0])", name))


def test_editor_offers_every_kind_of_the_table_and_its_tools_measure_and_save(browser, tmp_path):
    d = browser
    whole = scene(tmp_path / "scene.csv", lines=1000)
    scan = slot_lines_scan(whole, tmp_path / "slot.csv")
    job = tmp_path / "job"
    (job / "sub").mkdir(parents=True)
    tools = job / "tools.json"
    tools.write_text(json.dumps(TOOLS))
    golden = "y,z\n" + "".join(f"{k},{k % 3}\n" for k in range(21))
    for p in (job / "golden.csv", job / "sub" / "deeper.csv", tmp_path / "outside.csv"):
        p.write_text(golden)
    with Serve([scan, "--tools", tools, "--rate", 1000, "--loop"], tmp_path) as s:
        d.get(s.url)
        until("the first profiles", lambda: d.execute_script("return state.frame !== null"))
        kinds = [k["name"] for k in s.request("GET", "/api/kinds")[1]["kinds"]]
        d.find_element(By.ID, "add-tool").click()
        form = d.find_element(By.ID, "editor")
        until("the editor shown", form.is_displayed)
        assert [o.text for o in Select(form.find_element(By.NAME, "tool")).options] == kinds
        Select(form.find_element(By.NAME, "tool")).select_by_visible_text("template")
        assert [o.text for o in Select(form.find_element(By.NAME, "golden")).options] == [
            "golden.csv"]  # the files beside TOOLS.json only
        d.find_element(By.ID, "editor-cancel").click()

        # The bump right of the groove: its top, and the bead between the plates beside it.
        add_tool(d, "bump-top", "position", {"window": (276, 294)},
                 {"feature": "highest", "peakHalfWidth": "2"}, measure="z")
        add_tool(d, "bump-bead", "bead", {"left": (262, 274), "right": (296, 308)},
                 {"peakHalfWidth": "2", "flankLength": "3"})
        live = until("both measured", lambda: d.execute_script("""
            const t = new Map(state.frame.tools.map((x) => [x.name, x]));
            const a = t.get('bump-top'), b = t.get('bump-bead');
            return a && b && a.status === 'ok' && b.status === 'ok' && [state.frame.line, a.value, b.value];"""))
        d.find_element(By.ID, "save").click()
        until("the save", lambda: "saved" in d.find_element(By.ID, "message").text)
        saved = {t["name"]: t for t in json.loads(tools.read_text())["tools"]}
        assert saved["bump-top"] == {"name": "bump-top", "tool": "position", "window": [276, 294],
                                     "measure": "z", "feature": "highest", "peakHalfWidth": 2}
        assert saved["bump-bead"] == {"name": "bump-bead", "tool": "bead", "left": [262, 274],
                                      "right": [296, 308], "flankLength": 3, "peakHalfWidth": 2}
        errors = [e for e in d.get_log("browser") if e["level"] == "SEVERE"]
        assert not errors, errors
    # `measure` reads the saved file, and finds what the page showed (the scan is looped).
    expected = measure_csv(scan, tools, tmp_path)
    line = live[0] % 100
    assert float(expected[(line, "bump-top")][0]) == pytest.approx(live[1], abs=1e-3)
    assert float(expected[(line, "bump-bead")][0]) == pytest.approx(live[2], abs=1e-3)
