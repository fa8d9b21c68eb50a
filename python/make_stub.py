"""Writes laserprofile/_laserprofile.pyi from the built extension's signatures and docstrings.

    PYTHONPATH=build/release/python /usr/bin/python3 python/make_stub.py

Run it after changing the bindings; a test checks that the stub names every function.
"""
import inspect
import os
import re
import sys

# The source folder holds a laserprofile/ without the extension: import the built one.
sys.path = [p for p in sys.path if os.path.abspath(p or ".") != os.path.dirname(os.path.abspath(__file__))]
import laserprofile._laserprofile as ext  # noqa: E402

TYPE_MAP = [
    (r"\blaserprofile\._laserprofile\.", ""),
    (r"\bhandle\b", "Any"), (r"\bobject\b", "Any"), (r"\bnumpy\.ndarray\b", "numpy.ndarray"),
    (r"\barray\b", "numpy.ndarray"), (r"\bfloat\b", "float"), (r"\bList\[", "list["),
    (r"\bTuple\[", "tuple["), (r"\bDict\[", "dict["), (r"\bargs\b: Any", "*args: Any"),
    (r"\bkwargs\b: Any", "**kwargs: Any"), (r"\bsequence\b", "Sequence[Any]"), (r"\btuple\b(?!\[)", "tuple"),
    (r"\blist\b(?!\[)", "list"), (r"\bdict\b(?!\[)", "dict"), (r"\bcapsule\b", "Any"), (r"\bbytes\b", "bytes"),
]
SIG = re.compile(r"^(?:\d+\. )?(\w+)\((.*)\) -> (.+)$")


ARRAY_ARGS = r"\b(line|lineData|pts|points|input|src|distImg|bwImg|labelImg|ptLabelImg|projImg|idxImg|R|T|srcPts|dstPts|" \
    r"endPts|seeds|lineFeatures|lineGaps|outPts|pairs|idPairs|validPairs|clusterMembers|featurePts|featureInfo|" \
    r"srcCenter|dstCenter|pt|upContours|downContours|leftContours|rightContours): Any"
SCAN_ARGS = r"\b(scan|scanLines|linePeaks|lineSegs): Any"


def clean(t):
    for a, b in TYPE_MAP:
        t = re.sub(a, b, t)
    t = re.sub(SCAN_ARGS, r"\1: numpy.ndarray | Sequence[numpy.ndarray]", t)
    t = re.sub(ARRAY_ARGS, r"\1: numpy.ndarray", t)
    # Default values pybind11 cannot print come out as <...>.
    return re.sub(r"= <[^>]*>", "= ...", t).replace("numpy.numpy.", "numpy.")


def signatures(obj):
    doc = obj.__doc__ or ""
    sigs, text = [], []
    for line in doc.splitlines():
        m = SIG.match(line.strip())
        if m and m.group(1) in (obj.__name__, "__init__"):
            sigs.append((clean(m.group(2)), clean(m.group(3))))
        elif line.strip() and not line.startswith("Overloaded function"):
            text.append(line.strip())
    return sigs, " ".join(text)


def doc_lines(text, indent):
    if not text:
        return []
    return [indent + '"""' + text.replace('"""', "'''").replace("\\", "\\\\") + '"""']


def function(name, obj, indent="", method=False):
    sigs, text = signatures(obj)
    out = []
    over = len(sigs) > 1
    for args, ret in sigs or [("*args: Any, **kwargs: Any", "Any")]:
        if over:
            out.append(indent + "@overload")
        out.append("%sdef %s(%s) -> %s:" % (indent, name, args, ret))
        out += doc_lines(text, indent + "    ") or [indent + "    ..."]
        if text:
            out.append(indent + "    ...")
    return out


def main():
    lines = ['"""Type stubs of laserprofile._laserprofile (written by python/make_stub.py)."""',
             "import os", "from typing import Any, Optional, Sequence, overload", "", "import numpy", "", "__version__: str", ""]
    names = sorted(n for n in dir(ext) if not n.startswith("__"))
    for n in names:
        obj = getattr(ext, n)
        if isinstance(obj, type):
            base = "ValueError" if issubclass(obj, ValueError) else ""
            lines.append("class %s(%s):" % (n, base))
            lines += doc_lines(" ".join((obj.__doc__ or "").split()), "    ")
            if issubclass(obj, BaseException):
                lines += ["    ...", ""]
                continue
            try:
                sample = obj()
            except Exception:
                sample = None
            for attr, member in sorted(vars(obj).items()):
                if isinstance(member, property):
                    kind = type(getattr(sample, attr, None)).__name__ if sample is not None else "Any"
                    kind = {"NoneType": "Any", "ndarray": "numpy.ndarray"}.get(kind, kind)
                    lines.append("    %s: %s" % (attr, kind))
                elif attr in ("__init__",) or (not attr.startswith("_") and callable(member)):
                    if attr == "__init__":
                        sigs, _ = signatures(member)
                        for args, _ret in sigs:
                            if len(sigs) > 1:
                                lines.append("    @overload")
                            lines.append("    def __init__(%s) -> None: ..." % args)
                elif not attr.startswith("_"):
                    lines.append("    %s: %s" % (attr, n))
            lines.append("")
        elif callable(obj):
            lines += function(n, obj)
            lines.append("")
        elif isinstance(obj, bool):
            lines.append("%s: bool" % n)
        else:
            lines.append("%s: %s" % (n, "numpy.dtype" if "dtype" in n else "Any"))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "laserprofile", "_laserprofile.pyi")
    with open(path, "w") as f:
        f.write("\n".join(lines).rstrip() + "\n")
    print("wrote", path)


if __name__ == "__main__":
    sys.exit(main())
