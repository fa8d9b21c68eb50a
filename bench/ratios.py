#!/usr/bin/env python3
"""Run benchmark programs and print our time against the peer's, measured side by side.

Benchmarks are named BM_ours_<what>[/args] and BM_<peer>_<what>[/args] (peer: opencv, eigen, pcl,
copy, plain, ...). Every ours/peer pair with the same <what> and arguments is printed as a ratio,
and every other reference with a copy beside it (a floor loop, say) also against the copy.

    bench/ratios.py build/release/bench/geometry_bench [more programs] [-- benchmark flags]
"""
import json
import re
import subprocess
import sys


def run(program, flags):
    out = subprocess.run([program, "--benchmark_format=json", *flags], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"]


def main():
    args = sys.argv[1:]
    flags = []
    if "--" in args:
        i = args.index("--")
        args, flags = args[:i], args[i + 1:]
    for program in args:
        results = {}
        for b in run(program, flags):
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            m = re.match(r"BM_([a-z0-9]+)_([^/]+)(/.*)?$", b["run_name"] if "run_name" in b else b["name"])
            if not m:
                continue
            side, what, rest = m.group(1), m.group(2), m.group(3) or ""
            results.setdefault((what, rest), {})[side] = b["real_time"], b["time_unit"]
        print(f"# {program}")
        for (what, rest), sides in sorted(results.items()):
            if "ours" not in sides:
                continue
            ours = sides["ours"]
            for peer, t in sorted(sides.items()):
                if peer == "ours":
                    continue
                print(f"{what}{rest}: ours {ours[0]:.4g} {ours[1]} / {peer} {t[0]:.4g} {t[1]} = {ours[0] / t[0]:.2f}")
            if len(sides) == 1:
                print(f"{what}{rest}: ours {ours[0]:.4g} {ours[1]}")
            # References that are not the peer (a floor loop, say) are also shown against the copy.
            if "copy" in sides:
                for ref, t in sorted(sides.items()):
                    if ref not in ("ours", "copy"):
                        c = sides["copy"]
                        print(f"{what}{rest}: {ref} {t[0]:.4g} {t[1]} / copy {c[0]:.4g} {c[1]} = {t[0] / c[0]:.2f}")


if __name__ == "__main__":
    main()
