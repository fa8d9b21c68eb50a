"""Wrong dtype, shape or layout: a clear exception; empty or NaN input: the library's result."""
import numpy as np
import pytest

import laserprofile as lp
from conftest import CORNER, step_line, step_scan

LINE = step_line()
SCAN = step_scan()


def corner(line):
    return lp.sg_getLineCornerFeature(line, 0, CORNER)


@pytest.mark.parametrize("call, error, words", [
    (lambda: corner(np.zeros((10, 3))), TypeError, "position_dtype"),
    (lambda: corner(LINE.astype([("ptIdx", "<i8"), ("x", "<f8"), ("y", "<f8"), ("z", "<f8")])), TypeError, "position_dtype"),
    (lambda: corner([1, 2, 3]), TypeError, "position_dtype"),
    (lambda: corner(SCAN), ValueError, "1-D"),
    (lambda: corner(SCAN[:, 0]), ValueError, "C-contiguous"),
    (lambda: corner(LINE[::2]), ValueError, "C-contiguous"),
    (lambda: lp.sg_getScanDataROI(LINE), ValueError, "2-D"),
    (lambda: lp.sg_getScanDataROI("scan.csv"), TypeError, "position_dtype"),
    (lambda: lp.sg_getScanDataROI([LINE, np.zeros(3)]), TypeError, "position_dtype"),
    (lambda: lp.lineDataRT(LINE.copy(), np.eye(2), 0.0), ValueError, "3x3"),
    (lambda: lp.lineDataRT(LINE.copy(), "R", 0.0), TypeError, "3x3"),
    (lambda: lp.SG_TwoPassLabel(np.zeros((4, 4), np.int32), 8), TypeError, "uint8"),
    (lambda: lp.SG_TwoPassLabel(np.zeros(4, np.uint8), 8), ValueError, "2-D"),
    (lambda: lp.sg_distanceTrans(np.zeros((4, 4)), 0), TypeError, "float32"),
    (lambda: lp.sg_distanceTrans(np.zeros((8, 8), np.float32).T[::2], 0), ValueError, "contiguous"),
    (lambda: lp.pointClout2DProjection(SCAN, (0, 1), (0, 1), 1, 0, 0, 1, np.zeros((4, 4), np.float32),
                                       np.zeros((4, 4, 3), np.int32)), ValueError, "(rows, columns, 2)"),
    (lambda: lp.sg_getLineGapFeature(LINE.copy(), 0, CORNER, (0, 1, 2)), TypeError, ""),
    (lambda: lp.sg_lineFeaturesGrowing(0, True, np.zeros(3), [], lp.SSG_treeGrowParam()), TypeError, "dtype"),
    (lambda: lp.sg_lineGapsGrowing(0, True, [1, 2], [], lp.SSG_treeGrowParam()), TypeError, "list of its records"),
    (lambda: lp.sg_getEndingGrowingTrees(np.array([(99, 0, 0, 0.0, 0)], lp.value2d_dtype),
                                         SCAN, True, 6, [], lp.SSG_treeGrowParam()), ValueError, "past the scan"),
    # The parameter as the signature names it, and what was expected instead of "Unable to cast".
    (lambda: lp.sg_lineDataSmoothing(np.zeros(3), 1), TypeError, "input: expected a numpy array of laserprofile.position_dtype"),
    (lambda: lp.sg_lineSegSmoothing(np.zeros(3), 1, 1, 1), TypeError, "input:"),
    (lambda: lp.wd_getLineDataIntervals("line", lp.SSG_lineSegParam()), TypeError, "lineData:"),
    (lambda: lp.wd_vectorDataRemoveOutlier_overwrite(None, lp.SSG_outlierFilterParam()), TypeError, "lineData:"),
    (lambda: lp.to_xyz(np.zeros(3)), TypeError, "positions: expected an array of laserprofile.position_dtype"),
    (lambda: lp.measured(np.zeros(5)), TypeError, "positions:"),
    (lambda: lp.from_xyz("abc"), TypeError, "points:"),
    (lambda: lp.SWD_waterShedImage(grayImg=np.zeros((2, 2))), TypeError, "grayImg: expected a 2-D integer array"),
    (lambda: lp.SWD_waterShedImage(markerImg="abc"), TypeError, "markerImg:"),
    (lambda: lp.Window(("a", "b")), TypeError, "yMin: expected a number, got str"),
    (lambda: lp.SSG_cornerParam(scale="x"), TypeError, "scale: expected a number, got str"),
    (lambda: lp.SSG_localPkParam(searchWinX=1.5), TypeError, "searchWinX: expected an integer of 32 bits"),
    (lambda: lp.SSG_planeCalibPara(planeCalib=np.array(["1"] * 9)), TypeError, "planeCalib: expected an array of 9 numbers"),
    (lambda: lp.sg_getFeatureGrowingTrees(None, [], lp.SSG_treeGrowParam()), TypeError, "lineFeatures:"),
    (lambda: lp.sg_getPeakGrowingTrees(np.zeros((), lp.basic_feature_dtype), [], lp.SSG_treeGrowParam()), TypeError, "linePeaks:"),
    (lambda: lp.drawLine(-2**31, 0, 2**31 - 1, 0), ValueError, "x0, y0, x1, y1: a segment of 4294967296 pixels"),
])
def test_bad_arguments_raise_clear_errors(call, error, words):
    with pytest.raises(error) as e:
        call()
    assert words in str(e.value)


def test_empty_inputs_give_the_documented_results():
    empty = np.zeros(0, lp.position_dtype)
    f = corner(empty)
    assert len(f.features) == 0 and len(f.endings) == 0
    roi = lp.sg_getScanDataROI(np.zeros((0, 5), lp.position_dtype))
    assert (roi.xRange.min, roi.xRange.max) == (0.0, -1.0)
    assert lp.sg_getPlaneCalibPara([]).planeHeight == -1
    assert len(lp.sg_getLineDownJumps(empty.copy(), 0, 1.0)) == 0
    ok, *_ = lp.leastSquareParabolaFitEigen(np.zeros((2, 2)))
    assert ok is False
    assert np.isnan(lp.lineFitting_abc(np.zeros((1, 3)))[0])
    assert lp.corner_features_scan(np.zeros((0, 4), lp.position_dtype), CORNER) == []


def test_nan_coordinates_do_not_crash():
    line = step_line()
    line["z"][::7] = np.nan
    line["y"][3] = np.nan
    corner(line)
    lp.sg_getLineLocalPeaks(line.copy(), 0, 1.0)
    lp.sg_lineDataRemoveOutlier(line, lp.SSG_outlierFilterParam(0.5, 3))
    scan = step_scan()
    scan["z"][:, ::5] = np.nan
    lp.wd_noiseFilter(scan, lp.SSG_outlierFilterParam(0.5, 3))
    lp.sg_getPlaneCalibPara(scan)
    r = lp.fitLine(line, lp.Window(0, 100))
    assert r.status in (lp.Status.ok, lp.Status.tooFewPoints)
    assert lp.fitLine(line, lp.Window(5, np.nan)).status == lp.Status.badInput


@pytest.mark.parametrize("scale", [0.0, 2.0, -1.0])
def test_levelling_with_what_is_not_a_rotation_is_refused_before_writing(scale):
    calib = lp.SSG_planeCalibPara()
    calib.planeCalib = np.eye(3) * scale
    scan = SCAN.copy()
    with pytest.raises(ValueError, match="not a rotation"):
        lp.level_scan(scan, calib)
    np.testing.assert_array_equal(scan, SCAN)
