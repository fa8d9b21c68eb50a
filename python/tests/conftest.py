import os
import sys

import numpy as np
import pytest

import laserprofile as lp

SOURCE_DIR = os.environ.get("LP_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES_DIR = os.path.join(SOURCE_DIR, "examples", "python")


def step_line(points=400, pitch=0.05, low=10.0, high=12.0, at=None, noise=0.0, seed=0):
    """A line with one step up at `at` (default mid-line)."""
    rng = np.random.default_rng(seed)
    y = np.arange(points) * pitch
    at = y[points // 2] if at is None else at
    z = np.where(y >= at, high, low) + rng.normal(0, noise, points) * (noise > 0)
    return lp.from_xyz(np.stack([np.zeros(points), y, z], axis=-1))


def step_scan(lines=20, points=400, pitch=0.05):
    """Lines with a step whose position drifts along y, x = line index * 0.2."""
    # np.stack packs structured dtypes; astype restores the library's layout.
    scan = np.stack([step_line(points, pitch, at=5.0 + 0.05 * i) for i in range(lines)]).astype(lp.position_dtype)
    scan["x"] = (np.arange(lines) * 0.2)[:, None]
    return scan


CORNER = lp.SSG_cornerParam(1.0, 1.0, 0.5, 30, 60, 20)
GROW = lp.SSG_treeGrowParam(1.0, 1.0, 3, 1.0, 0.5, 0.5)


@pytest.fixture
def examples_on_path():
    sys.path.insert(0, EXAMPLES_DIR)
    yield EXAMPLES_DIR
    sys.path.remove(EXAMPLES_DIR)
