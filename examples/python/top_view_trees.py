"""Top view of a scan with the edges traced across its lines (corners grown into trees)."""
import matplotlib.pyplot as plt
import numpy as np

import _common
import laserprofile as lp
import synthetic


def main():
    args = _common.parser(__doc__).parse_args()
    scan = synthetic.scan(200, 2048)
    scan = lp.level_scan(scan, lp.sg_getPlaneCalibPara(scan))
    corner = lp.SSG_cornerParam(jumpWidth=1.0, jumpHeight=1.0, scale=1.0, minCornerAngle=30, steepAngle=60, flatAngle=20)
    grow = lp.SSG_treeGrowParam(yDeviationMax=1.0, zDeviationMax=1.0, maxLineSkipNum=3, maxSkipDistance=1.0,
                                minLTypeTreeLen=5.0, minVTypeTreeLen=5.0)
    trees = lp.corner_trees_scan(scan, corner, grow)  # extraction over every line and growing, in C++
    print("%d trees traced" % len(trees))

    z = np.where(lp.measured(scan), scan["z"], np.nan)
    fig, ax = plt.subplots(figsize=(8, 5.5))
    x, y = scan["x"], scan["y"]
    im = ax.imshow(z.T, origin="lower", aspect="auto", cmap="viridis",
                   extent=(x.min(), x.max(), y.min(), y.max()))
    fig.colorbar(im, ax=ax, label="levelled z [mm]")
    for k, t in enumerate(trees):
        p = t.treeNodes["jumpPos"]
        ax.plot(p["x"], p["y"], "-", lw=2, color="tab:red" if t.treeType == 1 else "white",
                label="tree %d: type %d, lines %d-%d" % (k, t.treeType, t.sLineIdx, t.eLineIdx))
    ax.set_xlabel("x across the lines [mm]")
    ax.set_ylabel("y along the line [mm]")
    ax.set_title("top view with the traced edges")
    ax.legend(loc="upper left", fontsize=8)
    _common.save(fig, args, "top_view_trees.png")


if __name__ == "__main__":
    main()
