"""position_dtype against the C++ layout, views both ways, conversions, records and their repr."""
import os
import pickle
import re

import numpy as np
import pytest

import laserprofile as lp
from conftest import SOURCE_DIR, step_line


def test_position_dtype_is_the_cpp_layout():
    layout = lp._laserprofile._position_layout()
    dt = lp.position_dtype
    assert dt.names == ("ptIdx", "x", "y", "z")
    assert dt.itemsize == layout["size"]
    for name in dt.names:
        assert dt.fields[name][1] == layout[name], name
    assert dt.fields["ptIdx"][0] == np.dtype(np.int32)
    assert all(dt.fields[n][0] == np.dtype(np.float64) for n in "xyz")


def test_library_reads_and_writes_the_callers_memory():
    line = step_line()
    R = np.array([[0, 1, 0], [-1, 0, 0], [0, 0, 1]], dtype=float)  # a quarter turn about z
    before = line.copy()
    out = lp.lineDataRT(line, R, 0.0)
    assert np.shares_memory(out, line)
    np.testing.assert_allclose(line["x"], before["y"])
    np.testing.assert_allclose(line["y"], -before["x"])
    np.testing.assert_array_equal(line["ptIdx"], before["ptIdx"])

    # Rows of a 2-D scan are lines too, in place.
    scan = np.zeros((2, len(line)), lp.position_dtype)
    scan[:] = before
    lp.lineDataRT(scan[1], R, 0.0)
    np.testing.assert_allclose(scan[1]["x"], before["y"])
    np.testing.assert_allclose(scan[0]["x"], before["x"])


def test_packed_layouts_are_read_from_a_copy_and_never_written():
    line = step_line()
    packed = np.stack([line, line])  # numpy drops the padding of the structured dtype here
    assert packed.dtype != lp.position_dtype and packed.dtype.itemsize == 28
    before = packed.copy()
    out = lp.level_scan(packed, lp.adjustPlaneToXYPlane(0.1, 0, -1))
    np.testing.assert_array_equal(packed, before)
    assert out.dtype == lp.position_dtype and not np.allclose(out["z"], before["z"])
    same = lp.sg_getLineCornerFeature(packed[0], 0, lp.SSG_cornerParam(1.0, 1.0, 0.5, 30, 60, 20))
    np.testing.assert_array_equal(same.features, lp.sg_getLineCornerFeature(
        line, 0, lp.SSG_cornerParam(1.0, 1.0, 0.5, 30, 60, 20)).features)


def test_read_only_input_is_never_written():
    line = step_line()
    line.flags.writeable = False
    before = line.copy()
    out = lp.lineDataRT(line, np.eye(3)[[1, 0, 2]], 0.0)
    assert not np.shares_memory(out, line)
    np.testing.assert_array_equal(line, before)
    np.testing.assert_allclose(out["x"], before["y"])
    # Marks the library writes into ptIdx stay out of a read-only array as well.
    lp.sg_getLineDownJumps(line, 0, 0.5)
    np.testing.assert_array_equal(line, before)


def test_marks_reach_a_writable_line():
    line = step_line()
    line["ptIdx"] = -7
    lp.wd_getLineDataIntervals(line, lp.SSG_lineSegParam(1.0, 1.0, 1.0))
    assert (line["ptIdx"] == 0).all()  # documented: sets ptIdx of every point to 0


def test_results_own_their_buffer_without_copies():
    out = lp.sg_lineDataSmoothing(step_line(), 2)
    assert out.dtype == lp.position_dtype and out.base is not None
    v = lp.xyz(out)
    assert np.shares_memory(v, out) and v.shape == (len(out), 3)
    v[:, 2] = 1.0
    assert (out["z"] == 1.0).all()


@pytest.mark.parametrize("z, measured", [(5.0, True), (1e-4, False), (5e-5, False), (0.0, False),
                                         (-3.0, False), (np.nan, False), (1.1e-4, True)])
def test_from_xyz_unmeasured_rule(z, measured):
    a = np.array([[[1.0, 2.0, z], [1.0, 2.1, 7.0]]])
    s = lp.from_xyz(a)
    assert s.shape == (1, 2) and s.dtype == lp.position_dtype
    assert bool(lp.measured(s)[0, 0]) == measured
    assert s[0, 0]["z"] == (z if measured else 0.0)
    assert list(s[0]["ptIdx"]) == [0, 1]
    t = lp.to_xyz(s)
    assert np.isnan(t[0, 0, 2]) != measured


def test_from_xyz_rejects_wrong_shapes():
    with pytest.raises(ValueError):
        lp.from_xyz(np.zeros((2, 3, 2)))
    with pytest.raises(TypeError):
        lp.xyz(np.zeros((3, 3)))


def test_records_named_fields_pickle_and_tuples():
    p = lp.SSG_cornerParam(1.0, 2.0, scale=0.5)
    assert (p.jumpWidth, p.jumpHeight, p.scale, p.flatAngle) == (1.0, 2.0, 0.5, 0.0)
    q = pickle.loads(pickle.dumps(p))
    assert repr(q) == repr(p)
    with pytest.raises(TypeError):
        lp.SSG_cornerParam(bogus=1)
    with pytest.raises(TypeError):
        lp.SKrNLRangeD(1, 2, 3)
    calib = lp.adjustPlaneToXYPlane(0, 0, -1)
    assert calib.planeHeight == -1 and calib.planeCalib.shape == (9,)
    assert pickle.loads(pickle.dumps(calib)).planeCalib.tolist() == calib.planeCalib.tolist()
    # A tuple stands for a range where one is expected.
    assert lp.sx_getFootPoint(0.0, 1.0, 0.0, 0.0).y == 0.0
    lp.wd_surfaceLineSegment(step_line(), 0, (0.5, 100.0), lp.SSG_lineSegParam(1.0, 1.0, 0.1))


def test_feature_records_are_structured_arrays():
    f = lp.sg_getLineCornerFeature(step_line(), 3, lp.SSG_cornerParam(1.0, 1.0, 0.5, 30, 60, 20))
    assert f.lineIdx == 3
    assert f.features.dtype == lp.basic_feature_dtype and f.endings.dtype == lp.basic_feature_dtype
    assert len(f.features) >= 1 and (f.features["jumpPos2D"]["x"] == 3).all()
    assert set(f.endings["featureType"]) == {6, 7}


def quarter_turn_about_x():
    return np.array([[1, 0, 0], [0, 0, -1], [0, 1, 0]], dtype=float)


@pytest.mark.parametrize("call, cut", [
    (lambda l, R: lp.lineDataRT_vector(l, R, 0.0), None),
    (lambda l, R: lp.HCamera_lineDataRT_vector(l, R, 0.0), None),
    (lambda l, R: lp.HCamera_lineDataRT_vector(l, R, 10.0), 10.0),  # y' >= yCut gives z' = 0
])
def test_vector_form_rotations_work_in_the_callers_line(call, cut):
    # Longer than the blocks the vector form is fed in, so that block edges are crossed.
    n = 10001
    line = lp.from_xyz(np.stack([np.zeros(n), np.arange(n) * 0.01, 5.0 + np.arange(n) * 0.001], axis=-1))
    line["z"][::97] = 0.0  # unmeasured points are left alone
    R = quarter_turn_about_x()
    want = line.copy()
    m = want["z"] > 1e-4
    p = np.stack([want["x"][m], want["y"][m], want["z"][m]])
    want["x"][m], want["y"][m], want["z"][m] = R @ p
    if cut is not None:
        want["z"][m & (want["y"] >= cut)] = 0.0
    out = call(line, R)
    assert np.shares_memory(out, line)
    np.testing.assert_allclose(lp.xyz(line), lp.xyz(want), rtol=0, atol=1e-12)
    np.testing.assert_array_equal(line["ptIdx"], want["ptIdx"])


def test_vector_form_outlier_filter_works_in_the_callers_line():
    line = step_line()
    line["z"][100] = 50.0  # a lone spike
    want = lp.sg_lineDataRemoveOutlier_changeOriginData(line.copy(), lp.SSG_outlierFilterParam(0.5, 3))
    out = lp.wd_vectorDataRemoveOutlier_overwrite(line, lp.SSG_outlierFilterParam(0.5, 3))
    assert np.shares_memory(out, line) and line["z"][100] == 0.0
    np.testing.assert_array_equal(line, want)
    frozen = step_line()
    frozen.flags.writeable = False
    assert not np.shares_memory(lp.wd_vectorDataRemoveOutlier_overwrite(frozen, lp.SSG_outlierFilterParam(0.5, 3)),
                                frozen)


def test_results_and_options_read_as_their_fields():
    fit = lp.fitLine(step_line(), lp.Window(0.0, 5.0))
    text = repr(fit)
    assert text.startswith("LineFit(status=Status.ok, ") and "points=%d" % fit.points in text
    assert "angleDeg=Estimate(value=" in text
    assert repr(lp.Estimate(2.5, 1e-7)) == "Estimate(value=2.5, sigma=1e-07)"  # not rounded away
    assert repr(lp.Window(1, 2.25)) == "Window(yMin=1.0, yMax=2.25)"
    text = repr(lp.GrooveOptions(0.2))
    assert text.startswith("GrooveOptions(widthLevel=0.2, ") and "fit=FitOptions(rejectSigma=0.0, " in text
    assert "levelling=SSG_planeCalibPara(planeCalib=array(" in repr(lp.fitPlane(np.stack([step_line()] * 3)))
    assert lp.__version__ == lp._laserprofile.__version__
    assert re.fullmatch(r"\d+\.\d+\.\d+", lp.__version__)
    project = open(os.path.join(SOURCE_DIR, "CMakeLists.txt")).read()
    assert "project(laserprofile VERSION %s " % lp.__version__ in project
