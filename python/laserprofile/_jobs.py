"""laserprofile.measure: the tools of a TOOLS.json job on every line of a scan, as `measure` runs
them (without its calibration and noise filter: the lines are measured as given)."""
import json as _json
import math as _math
import os as _os

import numpy as _np

from . import _laserprofile as _lp

result_dtype = _np.dtype([("line", "<i4"), ("x", "<f8"), ("value", "<f8"), ("sigma", "<f8"),
                          ("status", "<i4"), ("pass", "?")])

_FEATURES = {"highest": _lp.FeatureKind.highest, "lowest": _lp.FeatureKind.lowest,
             "corner": _lp.FeatureKind.corner, "stretch-start": _lp.FeatureKind.stretchStart,
             "stretch-end": _lp.FeatureKind.stretchEnd, "groove-center": _lp.FeatureKind.grooveCenter}
_NOISE = ("noiseSigma", "correlatedSigma", "correlationLength")
_OPTIONS = _NOISE + ("rejectSigma", "maxRounds", "edgeDrop", "widthLevel", "bottomHalfWidth", "feature",
            "index", "toeLevel", "flankLength", "peakHalfWidth", "golden", "goldenPitch", "band",
            "fitAngle", "fitLength", "cornerGap")
_FIXED = ("name", "tool", "tolerance", "anchor", "measure")


def _est(e):
    return (e.value, e.sigma)


def _line(p, w, t):
    f = _lp.fitLine(p, w[0], t["fit"])
    return f.status, [_est(f.angleDeg), (f.rms, 0.0)]


def _circle(p, w, t):
    f = _lp.fitCircle(p, w[0], t["fit"])
    return f.status, [_est(f.radius), _est(f.yc), _est(f.zc)]


def _step(p, w, t):
    r = _lp.measureStep(p, w[0], w[1], t["fit"])
    return r.status, [_est(r.height)]


def _gapflush(p, w, t):
    r = _lp.measureGapFlush(p, w[0], w[1], _lp.EdgeOptions(t["edgeDrop"], t["fit"]))
    return r.status, [_est(r.gap), _est(r.flush)]


def _groove(p, w, t):
    r = _lp.measureGroove(p, w[0], w[1], _lp.GrooveOptions(t["widthLevel"], t["bottomHalfWidth"], t["fit"]))
    return r.status, [_est(r.depth), _est(r.width), _est(r.center)]


def _intersect(p, w, t):
    a, b = _lp.fitLine(p, w[0], t["fit"]), _lp.fitLine(p, w[1], t["fit"])
    if a.status != _lp.Status.ok or b.status != _lp.Status.ok:
        return (a.status if a.status != _lp.Status.ok else b.status), None
    r = _lp.intersect(a, b)
    return r.status, [_est(r.angleDeg), _est(r.y), _est(r.z)]


def _area(p, w, t):
    base = _lp.fitLine(p, w[1], t["fit"])
    if base.status != _lp.Status.ok:
        return base.status, None
    r = _lp.measureArea(p, w[0], base)
    return r.status, [_est(r.above), _est(r.below)]


def _position(p, w, t):
    r = _lp.measurePosition(p, w[0], _position_options(t))
    return r.status, [_est(r.y), _est(r.z)]


def _box(p, w, t):
    r = _lp.measureBoundingBox(p, w[0], _lp.BoxOptions(t["peakHalfWidth"], t["fit"]))
    return r.status, [_est(getattr(r, k)) for k in
                      ("width", "height", "centerY", "centerZ", "yMin", "yMax", "zMin", "zMax")]


def _roundcorner(p, w, t):
    r = _lp.measureRoundCorner(p, w[0], w[1], _lp.RoundCornerOptions(arcMargin=0, fit=t["fit"]))
    return r.status, [_est(getattr(r, k)) for k in
                      ("radius", "centerY", "centerZ", "flatY", "flatZ", "wallY", "wallZ")]


def _bead(p, w, t):
    o = _lp.BeadOptions(toeLevel=t["toeLevel"], flankLength=t["flankLength"],
                        peakHalfWidth=t["peakHalfWidth"], fit=t["fit"])
    r = _lp.measureBead(p, w[0], w[1], o)
    return r.status, [_est(getattr(r, k)) for k in
                      ("height", "width", "area", "leftToeAngleDeg", "rightToeAngleDeg", "mismatch")]


def _template(p, w, t):
    y = p["y"]
    part = _np.ascontiguousarray(p[(y >= w[0][0]) & (y <= w[0][1])])
    o = _lp.TemplateOptions(fitAngle=t["fitAngle"], band=t["band"], peakHalfWidth=t["peakHalfWidth"], fit=t["fit"])
    r = _lp.compareTemplate(part, t["golden"], o)
    return r.status, [_est(getattr(r, k)) for k in
                      ("maxDeviation", "minDeviation", "rms", "outsideLength", "shiftY", "shiftZ", "angleDeg")]


def _dimension(p, w, t):
    a = _lp.measurePosition(p, w[0], t["point"][0])
    b = _lp.measurePosition(p, w[1], t["point"][1])
    if a.status != _lp.Status.ok or b.status != _lp.Status.ok:
        return (a.status if a.status != _lp.Status.ok else b.status), None
    kinds = (_lp.DimensionKind.distance, _lp.DimensionKind.width, _lp.DimensionKind.height)
    r = _lp.measureDimension(a, b, kinds[t["quantity"]])
    return r.status, [_est(r.value)] * 3


def _position_options(t, feature=None, index=None):
    return _lp.PositionOptions(kind=t["feature"] if feature is None else feature,
                               index=t["index"] if index is None else index, fit=t["fit"],
                               peakHalfWidth=t["peakHalfWidth"], fitLength=t["fitLength"],
                               cornerGap=t["cornerGap"])


def _golden_lines(t, where):
    """{"lines": "A:B"}: the lines of the scan whose mean is the golden profile, made by measure()."""
    g = t["golden"]
    text = g.get("lines") if set(g) == {"lines"} else None
    a, _, b = text.partition(":") if isinstance(text, str) else ("", "", "")
    if not (a.isdigit() and b.isdigit() and int(a) <= int(b)):
        raise ValueError(where + ': field "golden": expected a file of y,z rows or {"lines": "A:B"}, '
                         'whole line numbers, A <= B')
    if "anchor" in t:
        raise ValueError(where + ': field "golden": a golden from lines is taken in the tool\'s window '
                         'at its own y: no anchor')
    return int(a), int(b)


def _golden_of_lines(s, lines):
    a, b = s["goldenLines"]
    if b >= len(lines):
        raise ValueError('tools: tool "%s": field "golden": lines %d:%d: not among the lines measured '
                         '(0 to %d)' % (s["name"], a, b, len(lines) - 1))
    (lo, hi), pitch = s["windows"][0], s["goldenPitch"]
    for line in lines[a:b + 1]:
        y = line["y"][(line["y"] >= lo) & (line["y"] <= hi) & (line["z"] >= 1e-4) & _np.isfinite(line["z"])]
        if pitch is None and len(y) >= 2:
            pitch = float(_np.sort(_np.diff(y))[(len(y) - 1) // 2])  # the program's median
    status, golden = _lp.averageTemplate(lines[a:b + 1], (lo, hi), pitch or 0.0)
    if status != _lp.Status.ok:
        raise ValueError('tools: tool "%s": field "golden": lines %d:%d: no golden profile in the window '
                         '[%g, %g] (%s)' % (s["name"], a, b, lo, hi, status.name))
    return golden


def _golden(t, where, folder):
    """The golden profile of a template tool: a file of y,z rows (a header may come first)."""
    if not isinstance(t.get("golden"), str):
        raise ValueError(where + ': field "golden": missing (a file of y,z rows, or {"lines": "A:B"})')
    path = t["golden"] if _os.path.isabs(t["golden"]) or folder is None else _os.path.join(folder, t["golden"])
    with open(path) as f:
        first = f.readline()
    try:
        float(first.split(",")[0])
        skip = 0
    except ValueError:
        skip = 1
    yz = _np.loadtxt(path, delimiter=",", skiprows=skip, ndmin=2)
    if yz.shape[0] < 2:
        raise ValueError(path + ": a golden profile needs two points or more")
    pitch = t.get("goldenPitch", float(_np.median(_np.diff(yz[:, 0]))))
    line = _np.zeros(len(yz), dtype=_lp.position_dtype)
    line["ptIdx"] = _np.arange(len(yz))
    line["y"], line["z"] = yz[:, 0], yz[:, 1]
    status, golden = _lp.makeTemplate(line, (-_np.inf, _np.inf), pitch)
    if status != _lp.Status.ok:
        raise ValueError(path + ": not a golden profile on pitch %g" % pitch)
    return golden


# The tool table of the program (tools/laserprofile/stages/measure_stage.cpp): windows, values.
KINDS = {
    "line": (("window",), ("angle", "rms"), _line),
    "circle": (("window",), ("radius", "yc", "zc"), _circle),
    "step": (("reference", "target"), ("height",), _step),
    "gapflush": (("left", "right"), ("gap", "flush"), _gapflush),
    "groove": (("left", "right"), ("depth", "width", "center"), _groove),
    "intersect": (("first", "second"), ("angle", "y", "z"), _intersect),
    "area": (("window", "base"), ("above", "below"), _area),
    "position": (("window",), ("y", "z"), _position),
    "box": (("window",), ("width", "height", "centerY", "centerZ", "yMin", "yMax", "zMin", "zMax"), _box),
    "roundcorner": (("flat", "wall"), ("radius", "centerY", "centerZ", "flatY", "flatZ", "wallY", "wallZ"),
                    _roundcorner),
    "bead": (("left", "right"), ("height", "width", "area", "leftToeAngle", "rightToeAngle", "mismatch"), _bead),
    "template": (("window",), ("maxDeviation", "minDeviation", "rms", "outsideLength", "shiftY", "shiftZ", "angle"),
                 _template),
    "dimension": (("first", "second"), ("distance", "width", "height"), _dimension),
}


def _tools_of(tools):
    """The list of tools, and the folder a golden file's relative path starts from."""
    folder = None
    if isinstance(tools, (str, _os.PathLike)):
        folder = _os.path.dirname(_os.path.abspath(tools))
        with open(tools) as f:
            tools = _json.load(f)
    noise = {}
    if isinstance(tools, dict):
        if "tools" not in tools or set(tools) - {"tools", "noise"}:
            raise ValueError('tools: expected {"tools": [ ... ]} and optionally "noise"')
        noise = tools.get("noise", {})
        if not isinstance(noise, dict) or set(noise) - set(_NOISE):
            raise ValueError('tools: "noise": expected {"noiseSigma", "correlatedSigma", "correlationLength"}')
        tools = tools["tools"]
    if not isinstance(tools, (list, tuple)) or not tools:
        raise ValueError("tools: expected a non-empty list of tools")
    return list(tools), folder, noise


def _finite(v, where):
    if isinstance(v, bool) or not isinstance(v, (int, float)) or not _math.isfinite(v):
        raise ValueError(where + ": expected a finite number")
    return float(v)


def _parse(tools, folder=None, noise=None):
    parsed = []
    for i, t in enumerate(tools):
        if not isinstance(t, dict) or not isinstance(t.get("name"), str) or not t["name"]:
            raise ValueError("tool %d: field \"name\": expected a non-empty string" % (i + 1))
        where = 'tool "%s"' % t["name"]
        if any(s["name"] == t["name"] for s in parsed):
            raise ValueError(where + ': field "name": used by an earlier tool')
        kind = t.get("tool")
        if kind not in KINDS:
            raise ValueError(where + ': field "tool": unknown tool %r (known: %s)' % (kind, ", ".join(KINDS)))
        fields, quantities, call = KINDS[kind]
        for key in t:
            if key not in _FIXED and key not in fields and key not in _OPTIONS:
                raise ValueError(where + ': field "%s": not a field of a %s' % (key, kind))
        windows, points = [], [None, None]
        for f in fields:
            v = t.get(f)
            if kind == "dimension" and isinstance(v, dict):
                # A position tool's point, its window placed where its anchor puts it.
                if set(v) != {"tool"} or not isinstance(v["tool"], str):
                    raise ValueError(where + ': field "%s": expected a window [yMin, yMax] or {"tool": a position tool}' % f)
                points[len(windows)] = v["tool"]
                windows.append((0.0, 0.0))
                continue
            if not isinstance(v, (list, tuple)) or len(v) != 2:
                raise ValueError(where + ': field "%s": expected [yMin, yMax]' % f)
            lo, hi = _finite(v[0], where + ": " + f), _finite(v[1], where + ": " + f)
            if lo > hi:
                raise ValueError(where + ': field "%s": yMin is greater than yMax' % f)
            windows.append((lo, hi))
        measure = t.get("measure", quantities[0])
        if measure not in quantities:
            raise ValueError(where + ': field "measure": %r is not a value of a %s' % (measure, kind))
        # A dimension takes one feature and index for both points or a pair [first, second].
        def pair(key, default):
            v = t.get(key, default)
            if kind != "dimension" or not isinstance(v, (list, tuple)):
                return [v, v]
            if len(v) != 2:
                raise ValueError(where + ': field "%s": expected one or a pair [first, second]' % key)
            return list(v)
        features, indices = pair("feature", "highest"), [int(i) for i in pair("index", 0)]
        for feature in features:
            if not isinstance(feature, str) or feature not in _FEATURES:
                raise ValueError(where + ': field "feature": expected one of ' + ", ".join(_FEATURES))
        feature = features[0]
        s = {"name": t["name"], "kind": kind, "call": call, "quantities": quantities,
             "quantity": quantities.index(measure), "windows": windows,
             # The tool's own noise fields override the job's.
             "fit": _lp.FitOptions(t.get("rejectSigma", 0), t.get("maxRounds", 5),
                                   *[t.get(k, (noise or {}).get(k, 0)) for k in _NOISE]),
             "edgeDrop": t.get("edgeDrop", 0.1), "widthLevel": t.get("widthLevel", 0.1),
             "bottomHalfWidth": t.get("bottomHalfWidth", 0), "feature": _FEATURES[feature],
             "index": indices[0], "toeLevel": t.get("toeLevel", 0.05),
             "flankLength": t.get("flankLength", 0.3), "peakHalfWidth": t.get("peakHalfWidth", 0.5),
             "fitLength": t.get("fitLength", 1.0), "cornerGap": t.get("cornerGap", 0.1),
             "band": t.get("band", 0.1), "fitAngle": bool(t.get("fitAngle", False)),
             "golden": _golden(t, where, folder) if kind == "template" and not isinstance(t.get("golden"), dict) else None,
             "goldenLines": _golden_lines(t, where) if kind == "template" and isinstance(t.get("golden"), dict) else None,
             "goldenPitch": t.get("goldenPitch"),
             "tolerance": None, "anchor": "none", "pointTools": points}
        s["point"] = [_position_options(s, _FEATURES[f], i) for f, i in zip(features, indices)]
        if "tolerance" in t:
            tol = t["tolerance"]
            if not isinstance(tol, dict) or set(tol) != {"min", "max"}:
                raise ValueError(where + ': field "tolerance": expected {"min": number, "max": number}')
            s["tolerance"] = (_finite(tol["min"], where), _finite(tol["max"], where))
        a = t.get("anchor", "none")
        if isinstance(a, dict):
            if not isinstance(a.get("tool"), str) or set(a) - {"tool", "value"}:
                raise ValueError(where + ': field "anchor": expected {"tool": name, "value": one of its values}')
            s["anchor"] = ("tool", a["tool"], a.get("value"))
        elif a in ("none", "highest", "lowest"):
            s["anchor"] = a
        elif a in ("first-corner", "last-corner"):
            raise ValueError(where + ': field "anchor": %s needs the program\'s corner extractor; '
                             'anchor on a position tool with "feature": "corner" instead' % a)
        else:
            raise ValueError(where + ': field "anchor": expected none, highest, lowest or {"tool": ...}')
        parsed.append(s)
    names = {s["name"]: i for i, s in enumerate(parsed)}
    for s in parsed:
        if isinstance(s["anchor"], tuple):
            _, other, value = s["anchor"]
            if other not in names:
                raise ValueError('tool "%s": field "anchor": no tool named "%s"' % (s["name"], other))
            o = parsed[names[other]]
            q = o["quantity"] if value is None else (o["quantities"].index(value) if value in o["quantities"] else -1)
            if q < 0:
                raise ValueError('tool "%s": field "anchor": %r is not a value of a %s' % (s["name"], value, o["kind"]))
            if o["kind"] == "dimension":
                raise ValueError('tool "%s": field "anchor": "%s" is a dimension, no place on the line' % (s["name"], other))
            s["anchor"] = ("tool", names[other], q)
        for k, other in enumerate(s["pointTools"]):
            if other is None:
                continue
            f = 'tool "%s": field "%s"' % (s["name"], KINDS[s["kind"]][0][k])
            if other not in names:
                raise ValueError(f + ': no tool named "%s"' % other)
            if parsed[names[other]]["kind"] != "position":
                raise ValueError(f + ': "%s" is not a position tool' % other)
            s["pointTools"][k] = names[other]
    # The order of the anchors, once; a cycle is refused.
    order, placed = [], set()
    while len(order) < len(parsed):
        ready = [i for i, s in enumerate(parsed) if i not in placed and
                 (not isinstance(s["anchor"], tuple) or s["anchor"][1] in placed) and
                 all(k is None or k in placed for k in s["pointTools"])]
        if not ready:
            raise ValueError('tool "%s": field "anchor": the anchors form a cycle' %
                             next(s["name"] for i, s in enumerate(parsed) if i not in placed))
        order += ready
        placed.update(ready)
    return parsed, order


def _origin(tool, line, done, parsed):
    a = tool["anchor"]
    if a == "none":
        return 0.0
    z, y = line["z"], line["y"]
    if a in ("highest", "lowest"):
        ok = _np.isfinite(z) & (z >= 1e-4)
        if not ok.any():
            return None
        zz = _np.where(ok, z, -_np.inf if a == "highest" else _np.inf)
        return float(y[_np.argmax(zz) if a == "highest" else _np.argmin(zz)])
    _, other, q = a
    status, y0 = done[other]
    if status != _lp.Status.ok:
        return None
    o = parsed[other]
    st, values = o["call"](line, [(lo + y0, hi + y0) for lo, hi in o["windows"]], o)
    return values[q][0] if st == _lp.Status.ok and values is not None else None


def _points_of(s, windows, done, parsed):
    """A dimension's points named by tool: their windows (in place in `windows`) where their
    anchors put them on this line and their options; None where one of them failed."""
    resolved = dict(s, point=list(s["point"]))
    for k, other in enumerate(s["pointTools"]):
        if other is None:
            continue
        status, y0 = done[other]
        if status != _lp.Status.ok:
            return None
        o = parsed[other]
        windows[k] = (o["windows"][0][0] + y0, o["windows"][0][1] + y0)
        resolved["point"][k] = _position_options(o)
    return resolved


def measure(scan, tools):
    """Measures the tools of a TOOLS.json job (a path, the document as a dict, or its list of
    tools) on every line of a scan (a 2-D position array or a list of lines), as the program's
    `measure` does without calibration and noise filter (`--calib none --no-filter`).

    Returns (results, summary): results maps each tool's name to a structured array of
    `result_dtype` (line, x, value, sigma, status, pass), one row per line (value and sigma 0
    unless status is Status.ok); summary maps each name to count, failed, mean, stddev, min, max
    and, with a tolerance, outOfTolerance. Tools anchored to tools follow the anchors' order. A
    template's golden {"lines": "A:B"} is the mean of those lines of the scan given.
    """
    try:
        parsed, order = _parse(*_tools_of(tools))
    except (OSError, ValueError, TypeError) as e:
        # The job is refused naming its argument, as every binding names the one it refuses.
        raise ValueError("tools: %s" % e) from e
    lines = list(scan) if not isinstance(scan, _np.ndarray) or scan.ndim != 1 else [scan]
    for i, line in enumerate(lines):
        if not isinstance(line, _np.ndarray) or line.dtype != _lp.position_dtype or line.ndim != 1:
            raise TypeError("scan: line %d: expected a 1-D array of position_dtype" % i)
    lines = [_np.ascontiguousarray(line) for line in lines]
    for s in parsed:
        if s["goldenLines"] is not None:
            s["golden"] = _golden_of_lines(s, lines)
    out = {s["name"]: _np.zeros(len(lines), dtype=result_dtype) for s in parsed}
    for i, line in enumerate(lines):
        ok = (line["z"] >= 1e-4) & _np.isfinite(line["z"])
        x = float(line["x"][_np.argmax(ok)]) if ok.any() else 0.0
        done = [(_lp.Status.notFound, 0.0)] * len(parsed)
        for k in order:
            s = parsed[k]
            row = out[s["name"]][i]
            row["line"], row["x"], row["status"] = i, x, int(_lp.Status.notFound)
            y0 = _origin(s, line, done, parsed)
            if y0 is None:
                continue
            windows, tool = [(lo + y0, hi + y0) for lo, hi in s["windows"]], s
            if any(k is not None for k in s["pointTools"]):
                tool = _points_of(s, windows, done, parsed)
            status, values = s["call"](line, windows, tool) if tool else (_lp.Status.notFound, None)
            row["status"] = int(status)
            done[k] = (status, y0)
            if status != _lp.Status.ok:
                continue
            row["value"], row["sigma"] = values[s["quantity"]]
            tol = s["tolerance"]
            row["pass"] = tol is None or tol[0] <= row["value"] <= tol[1]
    summary = {}
    for s in parsed:
        r = out[s["name"]]
        good = r[r["status"] == int(_lp.Status.ok)]
        v = good["value"]
        entry = {"count": int(len(good)), "failed": int(len(r) - len(good))}
        if len(v):
            entry.update(mean=float(v.mean()), stddev=float(v.std(ddof=1)) if len(v) > 1 else 0.0,
                         min=float(v.min()), max=float(v.max()))
        if s["tolerance"] is not None:
            entry["outOfTolerance"] = int((~good["pass"]).sum())
        summary[s["name"]] = entry
    return out, summary
