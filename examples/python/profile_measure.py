"""One profile across two panels: its corners, and the gap and flush measured on it."""
import matplotlib.pyplot as plt
import numpy as np

import _common
import laserprofile as lp
import synthetic


def main():
    args = _common.parser(__doc__).parse_args()
    profile = synthetic.panel_profile(gap=(18.0, 19.2), flush=0.3)
    corners = lp.sg_getLineCornerFeature(profile, 0, lp.SSG_cornerParam(0.3, 0.2, 0.3, 30, 60, 20))

    m = lp.measured(profile)
    fig, ax = plt.subplots(figsize=(9, 4.5))
    ax.plot(profile["y"][m], profile["z"][m], ".", ms=1.5, color="0.4", label="profile")
    c = corners.features["jumpPos"]
    ax.plot(c["y"], c["z"], "o", mfc="none", mec="tab:red", ms=9, label="corners (sg_getLineCornerFeature)")

    left, right = lp.Window(12.0, 17.0), lp.Window(20.5, 25.5)
    r = lp.measureGapFlush(profile, left, right)
    for fit, w in ((r.left, left), (r.right, right)):
        t = np.array([-(fit.y0 - w.yMin) / fit.dy, (w.yMax - fit.y0) / fit.dy + 3 * (w is left)])
        ax.plot(fit.y0 + t * fit.dy, fit.z0 + t * fit.dz, "-", color="tab:blue", lw=1)
    ax.plot([r.leftEdgeY, r.rightEdgeY], [r.leftEdgeZ, r.rightEdgeZ], "s-", color="tab:green", ms=5,
            label="gap %.3f \u00b1 %.3f mm, flush %.3f \u00b1 %.3f mm"
            % (r.gap.value, r.gap.sigma, r.flush.value, r.flush.sigma))
    print("status %s gap %.4f +- %.4f flush %.4f +- %.4f" % (r.status, r.gap.value, r.gap.sigma,
                                                           r.flush.value, r.flush.sigma))
    for w in (left, right):
        ax.axvspan(w.yMin, w.yMax, color="tab:blue", alpha=0.08)
    ax.set_xlim(10, 28)
    ax.set_xlabel("y along the line [mm]")
    ax.set_ylabel("z [mm]")
    ax.set_title("gap and flush between two panels (windows shaded)")
    ax.legend(loc="lower left", fontsize=8)
    _common.save(fig, args, "profile_measure.png")


if __name__ == "__main__":
    main()
