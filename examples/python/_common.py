"""Output folder and matplotlib set-up shared by the examples (Agg when there is no display)."""
import argparse
import os

import matplotlib

if not os.environ.get("DISPLAY") and not os.environ.get("MPLBACKEND"):
    matplotlib.use("Agg")


def parser(description):
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--out", default=".", help="folder for the picture (default: here)")
    p.add_argument("--show", action="store_true", help="also open a window")
    return p


def save(fig, args, name):
    import matplotlib.pyplot as plt
    os.makedirs(args.out, exist_ok=True)
    path = os.path.join(args.out, name)
    fig.savefig(path, dpi=110, bbox_inches="tight")
    print("wrote", path)
    if args.show:
        plt.show()
    plt.close(fig)
    return path
