"""Every binding called with one argument (or one field of a record argument) replaced by a bad
value, in a fixed order; run by test_bad_arguments.py in a child interpreter.

    python bad_argument_cases.py START [FOLDER]   prints "index outcome detail" per call from START
                                                  on, writing files into FOLDER

An outcome is "ok" (returned), "raised" (TypeError or ValueError that names the parameter, or
pybind11's own list of the signatures), or "wrong" with the exception; a crash or a hang shows as
the child's death or silence.
"""
import math
import os
import re
import sys
import tempfile

import numpy as np

import laserprofile as lp

LINE_POINTS, SCAN_LINES = 40, 6


def line(points=LINE_POINTS):
    y = np.arange(points) * 0.1
    z = 10.0 + np.where(y >= y[points // 2], 2.0, 0.0)
    return lp.from_xyz(np.stack([np.zeros(points), y, z], axis=-1))


def scan():
    s = np.zeros((SCAN_LINES, LINE_POINTS), lp.position_dtype)
    s[:] = line()
    s["x"] = (np.arange(SCAN_LINES) * 0.2)[:, None]
    return s


CORNER = lp.SSG_cornerParam(1.0, 1.0, 0.5, 30, 60, 20)
GROW = lp.SSG_treeGrowParam(1.0, 1.0, 3, 1.0, 0.5, 0.5)
RECORDS = {
    "SSG_cornerParam": lambda: CORNER,
    "SSG_treeGrowParam": lambda: GROW,
    "SSG_outlierFilterParam": lambda: lp.SSG_outlierFilterParam(0.5, 3),
    "SSG_lineSegParam": lambda: lp.SSG_lineSegParam(0.5, 0.5, 0.2),
    "SSG_slopeParam": lambda: lp.SSG_slopeParam(3, 0.5, 1.0, 1.0),
    "SSG_VFeatureParam": lambda: lp.SSG_VFeatureParam(0.5, 1.0),
    "SSG_gloveArcParam": lambda: lp.SSG_gloveArcParam(1.0, 2.0, 10.0),
    "SSG_lineRightAngleParam": lambda: lp.SSG_lineRightAngleParam(1.0, 1.0, 10.0),
    "SSG_localPkParam": lambda: lp.SSG_localPkParam(4, 4),
    "SSG_bagParam": lambda: lp.SSG_bagParam(2.0, 4.0, 1.0),
    "SSG_planeCalibPara": lambda: lp.adjustPlaneToXYPlane(0.1, 0.0, -1.0),
    "SSG_EulerAngles": lambda: lp.SSG_EulerAngles(1.0, 2.0, 3.0),
    "SSG_RUN": lambda: lp.SSG_RUN(0, 10, 1),
    "SSG_2DValueI": lambda: lp.SSG_2DValueI(2, 20, 1, 10.0, 0),
    "SKrNL3DPoint": lambda: lp.SKrNL3DPoint(1.0, 2.0, 3.0),
    "SKrNLRangeD": lambda: lp.SKrNLRangeD(0.5, 2.0),
    "SKrNL3DRangeD": lambda: lp.SKrNL3DRangeD((0, 10), (0, 10), (0, 20)),
    "SKrNLRect": lambda: lp.SKrNLRect(0, 4, 0, 4),
    "Window": lambda: lp.Window(0.5, 1.5),
    "FitOptions": lambda: lp.FitOptions(2.0, 3),
    "EdgeOptions": lambda: lp.EdgeOptions(0.1),
    "GrooveOptions": lambda: lp.GrooveOptions(0.1, 0.2),
    "PlaneOptions": lambda: lp.PlaneOptions(0.2, 50),
    "LineFit": lambda: lp.fitLine(line(), lp.Window(0, 1.5)),
    "SWD_waterShedImage": lambda: lp.SWD_waterShedImage(
        width=8, height=6, grayImg=np.tile(np.abs(np.arange(8) - 4), (6, 1)), markerImg=np.zeros((6, 8), int)),
}


def records(dtype, n=3):
    return np.zeros(n, dtype)


def read_only(a):
    a.setflags(write=False)
    return a


# Good values by parameter name, then by function and parameter where a name means two things.
BY_NAME = {
    "line": line, "lineData": line, "input": line, "points": line,
    "scan": scan, "scanLines": scan,
    "intensity": lambda: None,
    "R": lambda: np.eye(3), "T": lambda: np.zeros(3), "srcCenter": lambda: np.zeros(3),
    "dstCenter": lambda: np.ones(3), "pt": lambda: np.ones(3),
    "srcPts": lambda: np.random.default_rng(0).random((5, 3)), "dstPts": lambda: np.random.default_rng(1).random((5, 3)),
    "bwImg": lambda: np.pad(np.ones((4, 4), np.uint8), 2), "src": lambda: np.ones((8, 8), np.float32),
    "distImg": lambda: np.ones((8, 8), np.float32), "labelImg": lambda: np.zeros((LINE_POINTS, SCAN_LINES), np.int32),
    "ptLabelImg": lambda: np.ones((LINE_POINTS, SCAN_LINES, 4), np.int32),
    "projImg": lambda: np.zeros((8, 8), np.float32), "idxImg": lambda: np.zeros((8, 8, 2), np.int32),
    "endPts": lambda: np.array([(0, 3, 0, 0.0, 0), (1, 3, 0, 0.0, 0)], lp.value2d_dtype),
    "seeds": lambda: np.array([(1, 1, 0, 0.0, 0)], lp.value2d_dtype),
    "outPts": lambda: None, "validPairs": lambda: records(lp.contour_pair_dtype),
    "pairs": lambda: records(lp.contour_pair_dtype), "idPairs": lambda: records(lp.int_pair_dtype),
    "lineGaps": lambda: records(lp.gap_feature_dtype),
    "linePeaks": lambda: [records(lp.basic_feature_dtype) for _ in range(3)],
    "lineSegs": lambda: [records(lp.seg_feature_dtype) for _ in range(3)],
    "clusterMembers": lambda: np.array([(1, 1)], lp.point2d_dtype),
    "featureInfo": lambda: np.ones((5, 5), lp.clustering_info_dtype),
    "featurePts": lambda: np.ones((5, 5, 3)),
    "groundMask": lambda: [0] * LINE_POINTS, "contours": lambda: [],
    "text": lambda: "line,point,x,y,z\n0,0,0,0,1\n0,1,0,1,1\n",
    "fileName": lambda: "scan.csv", "connectivity": lambda: 8,
    "positions": scan,
}
BY_CALL = {
    ("lineDataRT_RGBD", "line"): lambda: np.zeros(5, lp.rgbd_dtype),
    ("sg_lineFeaturesGrowing", "lineFeatures"): lambda: records(lp.basic_feature_dtype),
    ("sg_getFeatureGrowingTrees_semiCircle", "lineFeatures"): lambda: records(lp.semicircle_dtype),
    ("sg_contourPostProc", "pts"): lambda: records(lp.contour_point_dtype),
    ("leastSquareParabolaFitEigen", "pts"): lambda: np.random.default_rng(0).random((6, 2)),
    ("from_xyz", "points"): lambda: np.ones((3, 4, 3)),
    ("read_scan", "path"): lambda: SCAN_FILE,
    ("write_scan", "path"): lambda: os.path.join(TMP, "out.csv"),
}
POINT_SETS = {"lineFitting", "lineFitting_abc", "fitCircleByLeastSquare", "computeMeanZ", "krCaculateLaserPlane"}
LIST_OF_FEATURES = {"sg_getFeatureGrowingTrees", "wd_getFeatureGrowingTrees_noTypeMatch", "sg_LVFeatureGrowing"}

BAD = [
    ("None", None), ("str", "abc"), ("bytes", b"ab"), ("dict", {}), ("object", object()),
    ("list of str", ["a", "b"]), ("str array", np.array(["a", "b", "c"])),
    ("floats 1-D", np.zeros(5)), ("floats 2-D", np.zeros((5, 5))), ("floats 3-D", np.zeros((2, 2, 2))),
    ("point records 2-D", np.zeros((5, 5), lp.point_dtype)), ("positions 0-D", np.zeros((), lp.position_dtype)),
    ("positions empty", np.zeros(0, lp.position_dtype)), ("positions 0 x 0", np.zeros((0, 0), lp.position_dtype)),
    ("floats empty", np.zeros((0, 0))), ("uint8 empty", np.zeros((0, 0), np.uint8)),
    ("positions strided", np.zeros(20, lp.position_dtype)[::2]), ("floats strided", np.zeros((6, 6))[::2, ::2]),
    ("positions NaN", np.array([(0, math.nan, math.nan, math.nan)] * 6, lp.position_dtype)),
    ("read-only positions", read_only(np.zeros(6, lp.position_dtype))),
    ("nan", math.nan), ("inf", math.inf), ("-inf", -math.inf), ("huge", 1e308), ("-huge", -1e308),
    ("int max", 2**31 - 1), ("int min", -2**31), ("too big int", 2**70), ("zero", 0), ("minus one", -1),
]
BAD_FIELDS = [("nan", math.nan), ("inf", math.inf), ("-inf", -math.inf), ("huge", 1e308), ("minus one", -1),
              ("zero", 0), ("int max", 2**31 - 1), ("int min", -2**31)]
SIG = re.compile(r"^\w+\((.*)\) -> ")
# A camera given a wrong name would be searched for on the network: its own tests, in a network
# namespace, cover its arguments. Its Camera and CameraBlock come only from open_camera.
OPENS_DEVICES = ("open_camera", "Camera")


def parameters(fn):
    """[(name, type, has default)] from pybind11's signature line, or Python's."""
    if not hasattr(fn, "__text_signature__") or fn.__doc__ is None or not SIG.match(fn.__doc__):
        import inspect
        return [(p.name, "", p.default is not p.empty) for p in inspect.signature(fn).parameters.values()]
    out, depth, cur = [], 0, ""
    for ch in SIG.match(fn.__doc__).group(1) + ",":
        if ch in "[(<":
            depth += 1
        elif ch in "])>":
            depth -= 1
        if ch == "," and depth == 0:
            name, _, rest = cur.strip().partition(":")
            out.append((name.strip(), rest.split("=")[0].strip(), "=" in rest))
            cur = ""
        else:
            cur += ch
    return [p for p in out if p[0]]


def good_value(fn_name, name, kind):
    if (fn_name, name) in BY_CALL:
        return BY_CALL[fn_name, name]()
    if name == "pts":
        return np.random.default_rng(0).random((6, 3)) if fn_name in POINT_SETS else line()
    if name == "lineFeatures" and fn_name in LIST_OF_FEATURES:
        return lp.corner_features_scan(scan(), CORNER)
    if name in BY_NAME:
        return BY_NAME[name]()
    kind = kind.replace("laserprofile._laserprofile.", "")
    if kind in RECORDS:
        return RECORDS[kind]()
    if kind.startswith("list") or kind.startswith("List"):
        return []
    return {"float": 0.5, "int": 1, "bool": True, "Optional[float]": None}.get(kind, 1)


def calls():
    """(label, function, args) for every binding and every bad argument or field, in order."""
    names = sorted(n for n in dir(lp) if not n.startswith("_") and callable(getattr(lp, n))
                   and not isinstance(getattr(lp, n), type) and not n.startswith(OPENS_DEVICES))
    for fn_name in names:
        fn = getattr(lp, fn_name)
        params = parameters(fn)
        names = [n for n, _, _ in params]
        for i, (name, kind, _) in enumerate(params):
            def args_with(value, i=i, fn_name=fn_name, params=params):
                return [value if k == i else good_value(fn_name, n, t) for k, (n, t, _) in enumerate(params)]
            for label, value in BAD:
                yield "%s(%s=%s)" % (fn_name, name, label), names, fn, lambda v=value, a=args_with: a(v)
            record = kind.replace("laserprofile._laserprofile.", "")
            fields = getattr(getattr(lp, record, None), "_fields", None)
            for field in fields or []:
                for label, value in BAD_FIELDS:
                    def bad_record(record=record, field=field, value=value):
                        r = RECORDS[record]() if record in RECORDS else getattr(lp, record)()
                        try:
                            setattr(r, field, value)
                        except (TypeError, ValueError):
                            return None
                        return r
                    yield ("%s(%s.%s=%s)" % (fn_name, name, field, label), names + [field], fn,
                           lambda a=args_with, b=bad_record: a(b()))
    # Records: every field given a bad value in the constructor and by assignment.
    for cls_name in sorted(n for n in dir(lp) if isinstance(getattr(lp, n), type) and not n.startswith(OPENS_DEVICES)):
        cls = getattr(lp, cls_name)
        fields = getattr(cls, "_fields", None) or [n for n, v in vars(cls).items() if isinstance(v, property)]
        for field in fields:
            for label, value in BAD:
                yield "%s(%s=%s)" % (cls_name, field, label), [field], cls, lambda f=field, v=value: {f: v}
                yield ("%s().%s = %s" % (cls_name, field, label), [field],
                       lambda f=field, c=cls, **kw: setattr(c(), f, kw[f]), lambda f=field, v=value: {f: v})
    for label, value in BAD:
        yield "Window((%s, 1))" % label, ["yMin", "Window"], lp.Window, lambda v=value: [(v, 1.0)]
        yield "SKrNLRangeD((%s, 1))" % label, ["min"], lp.SKrNLRangeD, lambda v=value: [(v, 1.0)]


def names_parameter(error, names):
    """The message names a parameter of the call (most often the bad one; an empty scan is
    refused naming the end points past it), or lists the signatures (pybind11's own), or is the
    scan reader's "file:line: what was expected"."""
    message = str(error)
    return (any(re.search(r"\b%s\b" % re.escape(n), message) for n in names)
            or "incompatible function arguments" in message or "incompatible constructor arguments" in message
            or (getattr(lp, "has_scan_io", False) and isinstance(error, lp.ScanFileError)))


def run(start):
    for index, (label, names, fn, make) in enumerate(calls()):
        if index < start:
            continue
        print("%d start %s" % (index, label), flush=True)
        try:
            args = make()
            if isinstance(args, dict):
                fn(**args)
            else:
                fn(*args)
            outcome, detail = "ok", ""
        except (TypeError, ValueError) as e:
            ok = names_parameter(e, names)
            outcome, detail = ("raised" if ok else "wrong"), "%s: %s" % (type(e).__name__, str(e)[:200])
        except Exception as e:  # noqa: BLE001 - anything else is the fault looked for
            outcome, detail = "wrong", "%s: %s" % (type(e).__name__, str(e)[:200])
        print("%d %s %s %s" % (index, outcome, label, detail.replace("\n", " ")), flush=True)
    print("done", flush=True)


# The folder the calls write into: the caller's (argv[2]), else a new one.
TMP = sys.argv[2] if __name__ == "__main__" and len(sys.argv) > 2 else tempfile.mkdtemp(prefix="lp_bad_args_")
SCAN_FILE = os.path.join(TMP, "scan.csv")

if __name__ == "__main__":
    import resource
    # A size taken at its word fails to allocate instead of taking the machine's memory.
    resource.setrlimit(resource.RLIMIT_AS, (6 << 30, resource.getrlimit(resource.RLIMIT_AS)[1]))
    os.chdir(TMP)  # a str given as a path is written here
    if lp.has_scan_io:
        lp.write_scan(SCAN_FILE, scan())
    run(int(sys.argv[1]) if len(sys.argv) > 1 else 0)
