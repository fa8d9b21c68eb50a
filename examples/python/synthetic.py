"""Synthetic scans for the examples: a tilted plate carrying a raised strip and a groove.

The strip runs obliquely over the lines, so its edges move along y from line to line and
the traced trees show up as slanted lines in a top view.
"""
import numpy as np

import laserprofile as lp

LINE_PITCH = 0.2    # mm between lines (x)
POINT_PITCH = 0.02  # mm between points (y)
PLATE_Z = 10.0
STRIP_HEIGHT = 4.0
STRIP_WIDTH = 6.0
NOISE = 0.005
TILT = (0.03, 0.02)  # dz/dx, dz/dy of the plate


def scan_xyz(lines=200, points=2048, seed=0, tilt=TILT, drift=0.3):
    """(lines, points, 3) float array: plate, strip and a few holes (NaN)."""
    rng = np.random.default_rng(seed)
    x = np.arange(lines)[:, None] * LINE_PITCH * np.ones((1, points))
    y = np.ones((lines, 1)) * np.arange(points)[None, :] * POINT_PITCH
    start = 12.0 + drift * x
    on_strip = (y >= start) & (y < start + STRIP_WIDTH)
    z = PLATE_Z + tilt[0] * x + tilt[1] * y + np.where(on_strip, STRIP_HEIGHT, 0.0)
    z += rng.normal(0.0, NOISE, z.shape)
    holes = rng.random(z.shape) < 0.002  # scattered dropouts
    z[holes] = np.nan
    return np.stack([x, y, z], axis=-1)


def scan(lines=200, points=2048, seed=0, **kw):
    return lp.from_xyz(scan_xyz(lines, points, seed, **kw))


def panel_profile(points=2048, seed=0, gap=(18.0, 19.2), flush=0.3):
    """One line across two panels with rounded edges: the left at z 10, the right `flush` higher."""
    rng = np.random.default_rng(seed)
    y = np.arange(points) * POINT_PITCH
    radius = 0.5
    z = np.full(points, np.nan)
    left = y <= gap[0]
    right = y >= gap[1]
    # Rounded edges: a quarter circle of `radius` drops each panel into the gap.
    dl = np.clip(y - (gap[0] - radius), 0, None)
    z[left] = PLATE_Z - (radius - np.sqrt(np.clip(radius ** 2 - dl[left] ** 2, 0, None)))
    dr = np.clip((gap[1] + radius) - y, 0, None)
    z[right] = PLATE_Z + flush - (radius - np.sqrt(np.clip(radius ** 2 - dr[right] ** 2, 0, None)))
    z += rng.normal(0.0, NOISE, points)
    pts = np.stack([np.zeros(points), y, z], axis=-1)
    return lp.from_xyz(pts)


def write_folder(folder, count, lines=200, points=2048):
    """count float TIFF height maps (one per seed) in folder; returns their paths."""
    import os
    os.makedirs(folder, exist_ok=True)
    paths = []
    for k in range(count):
        path = os.path.join(folder, "scan_%03d.tif" % k)
        s = scan(lines, points, seed=k, drift=0.2 + 0.01 * k)
        lp.write_scan(path, s, linePitch=LINE_PITCH, pointPitch=POINT_PITCH)
        paths.append(path)
    return paths
