"""Level a scan with its ground calibration and clean its lines; plot one line before and after."""
import matplotlib.pyplot as plt
import numpy as np

import _common
import laserprofile as lp
import synthetic


def main():
    args = _common.parser(__doc__).parse_args()
    raw = synthetic.scan(200, 2048)
    # A few spikes that the outlier filter should take away.
    raw[100, 300:304]["z"] += 3.0

    calib = lp.sg_getPlaneCalibPara(raw)            # ground from the z histogram
    levelled = lp.level_scan(raw.copy(), calib)      # in place on the copy, all lines in C++
    cleaned = lp.clean_scan(levelled.copy(), lp.SSG_outlierFilterParam(continuityTh=0.5, outlierTh=8))
    print("tilt before %.3f deg, after %.3f deg" % (lp.fitPlane(raw).tiltDeg.value,
                                                     lp.fitPlane(cleaned).tiltDeg.value))

    fig, ax = plt.subplots(figsize=(9, 4))
    line = 100
    for s, label, style in ((raw, "raw", "-"), (levelled, "levelled", "-"), (cleaned, "levelled and cleaned", "--")):
        m = lp.measured(s[line])
        ax.plot(s[line]["y"][m], s[line]["z"][m], style, lw=0.8, label=label)
    ax.axhline(calib.planeHeight, color="k", lw=0.5, ls=":", label="ground height %.3f" % calib.planeHeight)
    ax.set_xlabel("y along the line [mm]")
    ax.set_ylabel("z [mm]")
    ax.set_title("line %d: levelled with sg_getPlaneCalibPara, cleaned with the outlier filter" % line)
    ax.legend(loc="upper right", fontsize=8)
    _common.save(fig, args, "level_and_clean.png")


if __name__ == "__main__":
    main()
