"""laserprofile: measurement algorithms for 3D laser-line profile scanners, from numpy.

Every operation of the C++ library is here under its C++ name; outputs are returned instead of
passed by reference. A scan line is a 1-D numpy array of ``position_dtype`` (ptIdx, x, y, z laid out
as SKrNL3DPosition, so the library reads it in place); a scan is a 2-D (lines, points) array of it or
a list of lines. Functions that write into their input say so in their docstring; they write only
into a writable array of the exact dtype and otherwise work on a copy.
"""
import numpy as _np

from ._laserprofile import *  # noqa: F401,F403
from ._laserprofile import position_dtype
from ._jobs import measure, result_dtype as measure_result_dtype  # noqa: F401

UNMEASURED_Z = 1e-4  # at or below this (or NaN) a point carries no measurement


def from_xyz(points, ptIdx=None):
    """A (lines, points) position array from a (lines, points, 3) or (points, 3) float array.

    Points whose z is at or below 1e-4 or NaN (or whose x or y is NaN) become unmeasured (z = 0).
    ptIdx defaults to the point's index in its line.
    """
    a = _np.asarray(points, dtype=_np.float64)
    if a.ndim not in (2, 3) or a.shape[-1] != 3:
        raise ValueError("from_xyz: expected a (lines, points, 3) or (points, 3) array, got shape %s" % (a.shape,))
    out = _np.zeros(a.shape[:-1], dtype=position_dtype)
    x, y, z = a[..., 0], a[..., 1], a[..., 2]
    bad = ~(z > UNMEASURED_Z) | _np.isnan(x) | _np.isnan(y)
    out["x"] = _np.where(_np.isnan(x), 0.0, x)
    out["y"] = _np.where(_np.isnan(y), 0.0, y)
    out["z"] = _np.where(bad, 0.0, z)
    if ptIdx is None:
        out["ptIdx"] = _np.arange(a.shape[-2], dtype=_np.int32)
    else:
        out["ptIdx"] = ptIdx
    return out


def xyz(positions):
    """A (..., 3) float64 view of the x, y, z of a C-contiguous position array (no copy)."""
    p = _np.asarray(positions)
    if p.dtype != position_dtype:
        raise TypeError("xyz: expected an array of position_dtype, got %s" % p.dtype)
    if not p.flags.c_contiguous:
        raise ValueError("xyz: the array must be C-contiguous")
    return _np.ndarray(p.shape + (3,), dtype=_np.float64, buffer=p, offset=8,
                       strides=p.strides + (8,))


def to_xyz(positions):
    """A (..., 3) float64 copy of the points with NaN in z where a point carries no measurement."""
    out = xyz(positions).copy()
    out[..., 2][~(out[..., 2] > UNMEASURED_Z)] = _np.nan
    return out


def measured(positions):
    """Boolean mask of the points that carry a measurement (z finite and above 1e-4)."""
    z = _np.asarray(positions)["z"]
    # NaN fails the first test; two comparisons on the strided field are twice as fast as isfinite.
    mask = z > UNMEASURED_Z
    mask &= z <= _np.finfo(_np.float64).max
    return mask
