"""Measure every line of a scan: the strip's height over the plate, with its 1-sigma band."""
import matplotlib.pyplot as plt
import numpy as np

import _common
import laserprofile as lp
import synthetic


def main():
    args = _common.parser(__doc__).parse_args()
    scan = synthetic.scan(200, 2048, drift=0.0)  # the strip stays between y 12 and 18
    scan = lp.clean_scan(lp.level_scan(scan, lp.sg_getPlaneCalibPara(scan)), lp.SSG_outlierFilterParam(0.5, 8))
    fig, ax = plt.subplots(figsize=(8, 4))
    line = np.arange(scan.shape[0])
    r = lp.measure_step_scan(scan, lp.Window(2.0, 10.0), lp.Window(13.0, 17.0))  # one loop in C++
    h, s = r["height"]["value"], r["height"]["sigma"]
    ax.fill_between(line, h - s, h + s, color="tab:blue", alpha=0.3, label="\u00b11 sigma (reported)")
    ax.plot(line, h, lw=1, color="tab:blue", label="measureStep height")
    print("height %.4f mm, spread %.4f, mean sigma %.4f" % (h.mean(), h.std(), s.mean()))
    # The strip is raised along z on a tilted plate: its height along the plate's normal is smaller.
    a, b = synthetic.TILT
    true = synthetic.STRIP_HEIGHT / np.sqrt(1 + a * a + b * b)
    ax.axhline(true, color="k", lw=0.8, ls=":", label="true height along the plate's normal %.4f" % true)
    ax.set_xlabel("line")
    ax.set_ylabel("strip height [mm]")
    ax.set_title("step height on every line")
    ax.legend(fontsize=8)
    _common.save(fig, args, "measure_scan.png")


if __name__ == "__main__":
    main()
