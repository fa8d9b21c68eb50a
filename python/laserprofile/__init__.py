"""laserprofile: measurement algorithms for 3D laser-line profile scanners, from numpy.

Every operation of the C++ library is here under its C++ name; outputs are returned instead of
passed by reference. A scan line is a 1-D numpy array of ``position_dtype`` (ptIdx, x, y, z laid out
as SKrNL3DPosition, so the library reads it in place); a scan is a 2-D (lines, points) array of it or
a list of lines. Functions that write into their input say so in their docstring; they write only
into a writable array of the exact dtype and otherwise work on a copy.
"""
import numpy as _np

from . import _laserprofile as _ext
from ._laserprofile import *  # noqa: F401,F403
from ._laserprofile import __version__, position_dtype
from ._jobs import measure, result_dtype as measure_result_dtype  # noqa: F401

UNMEASURED_Z = 1e-4  # at or below this (or NaN) a point carries no measurement


def from_xyz(points, ptIdx=None):
    """A (lines, points) position array from a (lines, points, 3) or (points, 3) float array.

    Points whose z is at or below 1e-4 or NaN (or whose x or y is NaN) become unmeasured (z = 0).
    ptIdx defaults to the point's index in its line.
    """
    a = _np.asarray(points)
    try:
        if a.dtype.kind not in "biufO":  # text is not parsed; None in a list becomes NaN
            raise TypeError
        a = a.astype(_np.float64, copy=False)
    except (TypeError, ValueError):
        raise TypeError("points: expected a (lines, points, 3) or (points, 3) array of numbers, got dtype %s"
                        % a.dtype) from None
    if a.ndim not in (2, 3) or a.shape[-1] != 3:
        raise ValueError("points: expected a (lines, points, 3) or (points, 3) array, got shape %s" % (a.shape,))
    out = _np.zeros(a.shape[:-1], dtype=position_dtype)
    x, y, z = a[..., 0], a[..., 1], a[..., 2]
    bad = ~(z > UNMEASURED_Z) | _np.isnan(x) | _np.isnan(y)
    out["x"] = _np.where(_np.isnan(x), 0.0, x)
    out["y"] = _np.where(_np.isnan(y), 0.0, y)
    out["z"] = _np.where(bad, 0.0, z)
    if ptIdx is None:
        out["ptIdx"] = _np.arange(a.shape[-2], dtype=_np.int32)
        return out
    idx = _np.asarray(ptIdx)
    if idx.dtype.kind not in "biu":
        raise TypeError("ptIdx: expected integers, got dtype %s" % idx.dtype)
    if idx.size and (idx.min() < _np.iinfo(_np.int32).min or idx.max() > _np.iinfo(_np.int32).max):
        raise ValueError("ptIdx: the indices must fit in 32 bits")
    try:
        out["ptIdx"] = idx
    except ValueError:
        raise ValueError("ptIdx: shape %s does not fit the points' shape %s" % (idx.shape, out.shape)) from None
    return out


def _positions(positions, contiguous):
    p = _np.asarray(positions)
    if p.dtype != position_dtype:
        raise TypeError("positions: expected an array of laserprofile.position_dtype, got dtype %s" % p.dtype)
    if contiguous and not p.flags.c_contiguous:
        raise ValueError("positions: the array must be C-contiguous")
    return p


def xyz(positions):
    """A (..., 3) float64 view of the x, y, z of a C-contiguous position array (no copy)."""
    p = _positions(positions, contiguous=True)
    if p.size == 0:  # numpy makes no view into an empty buffer at an offset
        return _np.zeros(p.shape + (3,))
    return _np.ndarray(p.shape + (3,), dtype=_np.float64, buffer=p, offset=8,
                       strides=p.strides + (8,))


def to_xyz(positions):
    """A (..., 3) float64 copy of the points with NaN in z where a point carries no measurement."""
    out = xyz(positions).copy()
    out[..., 2][~(out[..., 2] > UNMEASURED_Z)] = _np.nan
    return out


def measured(positions):
    """Boolean mask of the points that carry a measurement (z finite and above 1e-4)."""
    z = _positions(positions, contiguous=False)["z"]
    # NaN fails the first test; two comparisons on the strided field are twice as fast as isfinite.
    mask = z > UNMEASURED_Z
    mask &= z <= _np.finfo(_np.float64).max
    return mask


def _value_repr(v):
    # Enumerations read as Status.ok rather than <Status.ok: 0>.
    return str(v) if hasattr(type(v), "__members__") else repr(v)


def _fields_repr(self):
    cls = type(self)
    fields = [n for n, v in vars(cls).items() if isinstance(v, property) and not n.startswith("_")]
    return "%s(%s)" % (cls.__name__, ", ".join("%s=%s" % (n, _value_repr(getattr(self, n))) for n in fields))


def _give_reprs():
    """Results and option records without a repr of their own get one that names every field in
    declaration order; Window and Estimate too, whose own rounds to six decimals."""
    for cls in vars(_ext).values():
        if not isinstance(cls, type) or hasattr(cls, "__members__"):
            continue
        if cls.__repr__ is object.__repr__ or cls.__name__ in ("Window", "Estimate"):
            cls.__repr__ = _fields_repr


_give_reprs()
