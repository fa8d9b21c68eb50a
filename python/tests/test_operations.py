"""Whole-scan helpers against the per-line calls, files through the program's readers, trees."""
import os
import threading

import numpy as np
import pytest

import laserprofile as lp
from conftest import CORNER, GROW, step_line, step_scan


def same_features(a, b):
    assert a.lineIdx == b.lineIdx
    np.testing.assert_array_equal(a.features, b.features)
    np.testing.assert_array_equal(a.endings, b.endings)


def test_scan_helpers_equal_the_per_line_calls():
    scan = step_scan()
    per_line = [lp.sg_getLineCornerFeature(scan[i], i, CORNER) for i in range(len(scan))]
    for a, b in zip(lp.corner_features_scan(scan, CORNER), per_line):
        same_features(a, b)
    # A list of lines of different lengths is a scan too.
    ragged = [scan[0], scan[1][:300].copy()]
    got = lp.corner_features_scan(ragged, CORNER)
    same_features(got[1], lp.sg_getLineCornerFeature(ragged[1], 1, CORNER))

    trees = lp.corner_trees_scan(scan, CORNER, GROW)
    assert trees and all(isinstance(t, lp.SSG_featureTree) for t in trees)
    grown = lp.sg_getFeatureGrowingTrees(per_line, [], GROW)
    assert [len(t.treeNodes) for t in trees] == [len(t.treeNodes) for t in grown]
    assert max(t.eLineIdx for t in trees) == len(scan) - 1

    line_by_line = []
    for i, f in enumerate(per_line):
        line_by_line = lp.sg_lineFeaturesGrowing(i, i + 1 == len(per_line), f.features, line_by_line, GROW)
    assert [t.sLineIdx for t in line_by_line] == [t.sLineIdx for t in grown]


def test_level_and_clean_equal_the_per_line_calls():
    scan = step_scan()
    scan["z"] += 0.02 * scan["x"]
    scan["z"][4, 10:12] += 5.0  # a short spike
    calib = lp.adjustPlaneToXYPlane(-0.02, 0.0, -1.0)
    levelled = lp.level_scan(scan.copy(), calib)
    for i in range(len(scan)):
        np.testing.assert_array_equal(levelled[i], lp.lineDataRT(scan[i].copy(), calib.planeCalib, 0.0))
    param = lp.SSG_outlierFilterParam(0.5, 4)
    cleaned = lp.clean_scan(levelled.copy(), param)
    for i in range(len(scan)):
        np.testing.assert_array_equal(cleaned[i], lp.sg_lineDataRemoveOutlier_changeOriginData(levelled[i].copy(), param))
    assert (cleaned[4, 10:12]["z"] == 0).all()
    # Read-only scans are levelled into a copy.
    ro = scan.copy()
    ro.flags.writeable = False
    out = lp.level_scan(ro, calib)
    assert not np.shares_memory(out, ro)
    np.testing.assert_array_equal(out, levelled)


def test_noise_filter_reports_ragged_scans():
    scan = step_scan()
    out, status = lp.wd_noiseFilter(scan, lp.SSG_outlierFilterParam(0.5, 3))
    assert status == 0 and np.shares_memory(out, scan)
    out, status = lp.wd_noiseFilter([scan[0].copy(), scan[1][:100].copy()], lp.SSG_outlierFilterParam(0.5, 3))
    assert status == -1000 and len(out[1]) == 100


def test_threads_running_helpers_get_the_serial_results():
    scan = step_scan(lines=40, points=2048, pitch=0.01)
    want = [len(f.features) for f in lp.corner_features_scan(scan, CORNER)]
    got = [None] * 8

    def work(k):
        got[k] = [len(f.features) for f in lp.corner_features_scan(scan, CORNER)]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(g == want for g in got)


@pytest.mark.skipif(not lp.has_scan_io, reason="built without the program's readers")
@pytest.mark.parametrize("ext", ["csv", "lps", "ply", "pcd", "tif", "png"])
def test_scan_files_round_trip(tmp_path, ext):
    scan = step_scan()
    scan["x"] = np.arange(len(scan))[:, None] * 0.5
    path = str(tmp_path / ("s." + ext))
    kw = {} if ext in ("csv", "lps", "ply", "pcd") else dict(linePitch=0.5, pointPitch=0.05,
                                                zScale=0.001 if ext == "png" else 1.0)
    lp.write_scan(path, scan, **kw)
    back = lp.read_scan(path)  # a height map's geometry comes from its sidecar
    assert back.dtype == lp.position_dtype and back.shape == scan.shape
    np.testing.assert_allclose(back["z"], scan["z"], atol=1e-3)
    np.testing.assert_allclose(back["y"], scan["y"], atol=1e-5 if ext == "pcd" else 1e-9)  # float
    if ext in ("tif", "png"):  # read straight into the array: the grid's own indices and x
        assert (back["ptIdx"] == np.arange(scan.shape[1])).all()
        assert (back["x"] == np.arange(len(scan))[:, None] * 0.5).all()


@pytest.mark.skipif(not lp.has_scan_io, reason="built without the program's readers")
def test_intensity_travels_with_clouds_and_lps(tmp_path):
    scan = step_scan()
    intensity = np.arange(scan.size, dtype=np.float32).reshape(scan.shape) + 0.5
    for ext in ("lps", "ply", "pcd"):
        path = str(tmp_path / ("i." + ext))
        lp.write_scan(path, scan, intensity=intensity)
        np.testing.assert_array_equal(lp.read_scan_intensity(path), intensity)
        lp.write_scan(path, scan)
        assert lp.read_scan_intensity(path) is None
    ragged = [scan[0][:5], scan[1]]
    lp.write_scan(str(tmp_path / "r.lps"), ragged, intensity=[intensity[0][:5], intensity[1]])
    back = lp.read_scan_intensity(str(tmp_path / "r.lps"))
    assert [len(l) for l in back] == [5, scan.shape[1]]
    with pytest.raises(lp.ScanFileError, match="only .lps, .ply and .pcd"):
        lp.write_scan(str(tmp_path / "i.csv"), scan, intensity=intensity)
    with pytest.raises(lp.ScanFileError, match="do not match"):
        lp.write_scan(str(tmp_path / "i.ply"), scan, intensity=intensity[:, :3])


@pytest.mark.skipif(not lp.has_scan_io, reason="built without the program's readers")
def test_scan_files_by_path_objects(tmp_path):
    path = tmp_path / "s.lps"
    lp.write_scan(path, step_scan())
    np.testing.assert_array_equal(lp.read_scan(path), lp.read_scan(str(path)))
    np.testing.assert_array_equal(lp.read_scan(bytes(path)), step_scan())
    with pytest.raises(TypeError, match="path: expected a str, bytes or os.PathLike, got int"):
        lp.read_scan(3)


@pytest.mark.skipif(not lp.has_scan_io, reason="built without the program's readers")
def test_height_map_with_an_infinite_pixel_is_refused_where_it_lies(tmp_path):
    scan = step_scan()
    scan["z"][3, 7] = np.inf
    path = str(tmp_path / "inf.tif")
    lp.write_scan(path, scan, linePitch=0.5, pointPitch=0.05)
    with pytest.raises(lp.ScanFileError, match="pixel row 3 column 7"):
        lp.read_scan(path)


@pytest.mark.skipif(not lp.has_scan_io, reason="built without the program's readers")
def test_scan_file_errors_carry_the_readers_message(tmp_path):
    bad = tmp_path / "bad.csv"
    bad.write_text("line,point,x,y,z\n0,0,1,2,zz\n")
    with pytest.raises(lp.ScanFileError) as e:
        lp.read_scan(str(bad))
    assert str(e.value).startswith(str(bad) + ":2:")
    assert isinstance(e.value, ValueError)
    for missing in ("missing.csv", "missing.tif"):
        with pytest.raises(lp.ScanFileError, match=missing + ": cannot open"):
            lp.read_scan(str(tmp_path / missing))
    # A height map without its sidecar needs its pitch, asked for by the argument's name.
    lp.write_scan(str(tmp_path / "h.tif"), step_scan(), linePitch=0.2, pointPitch=0.05)
    os.remove(str(tmp_path / "h.tif.json"))
    with pytest.raises(lp.ScanFileError, match="no linePitch") as e:
        lp.read_scan(str(tmp_path / "h.tif"))
    assert "--" not in str(e.value)
    assert lp.read_scan(str(tmp_path / "h.tif"), linePitch=0.2, pointPitch=0.05).shape == (20, 400)
    ragged = lp.parse_csv_scan("line,point,x,y,z\n0,0,0,0,1\n0,1,0,1,1\n1,0,1,0,1\n")
    assert isinstance(ragged, list) and [len(l) for l in ragged] == [2, 1]


def test_labelling_and_distance_images():
    img = np.zeros((20, 30), np.uint8)
    img[5:10, 5:12] = 1
    img[12:16, 20:25] = 1
    labels, regions = lp.SG_TwoPassLabel(img, 8)
    assert labels.dtype == np.int32 and labels.shape == img.shape
    assert regions.dtype == lp.region_dtype and sorted(regions["pixelCnt"]) == [20, 35]
    src = np.where(img > 0, 0, 1e6).astype(np.float32)
    dist = lp.sg_distanceTrans(src, 0)
    assert dist.dtype == np.float32 and dist.shape == src.shape and dist[7, 8] == 0


def test_watershed_writes_into_its_image():
    gray = np.tile(np.abs(np.arange(40) - 20), (30, 1)).astype(np.int32)
    img = lp.SWD_waterShedImage(width=40, height=30, grayImg=gray, markerImg=np.zeros_like(gray))
    seeds = np.array([(2, 15, 0, 0.0, 0), (37, 15, 0, 0.0, 0)], lp.value2d_dtype)
    lp.wd_seedWatershed(img, seeds, 30, 2)
    assert list(seeds["value"]) == [2, 3]
    m = img.markerImg
    assert m.shape == (30, 40) and m[15, 2] == 2 and m[15, 37] == 3


def test_measurements_per_line_and_over_a_scan():
    line = step_line(points=2048, pitch=0.02, low=10.0, high=12.5, at=20.0, noise=0.005)
    r = lp.measureStep(line, lp.Window(2, 18), lp.Window(22, 38))
    assert r.status == lp.Status.ok and abs(r.height.value - 2.5) < 5 * r.height.sigma + 1e-3
    scan = np.stack([step_line(2048, 0.02, 10.0, 12.5, 20.0, 0.005, seed=k) for k in range(6)])
    rs = lp.measure_step_scan(scan, (2, 18), (22, 38))
    assert rs.dtype == lp.step_result_dtype and len(rs) == 6
    assert rs[0]["height"]["value"] == pytest.approx(
        lp.measureStep(scan[0], lp.Window(2, 18), lp.Window(22, 38)).height.value, abs=0)
    flat = step_line(points=2048, pitch=0.02, low=10.0, high=12.5, at=20.0, noise=0.0)
    a, b = lp.fitLine(flat, (2, 18)), lp.fitLine(flat, (22, 38))
    assert lp.intersect(a, b).status == lp.Status.degenerate  # two parallel flats


def test_noise_model_flag_and_the_estimates_of_area_and_intersect():
    line = step_line(points=2048, pitch=0.02, low=10.0, high=12.5, at=20.0, noise=0.005)
    white = lp.fitLine(line, (2, 18))
    model = lp.fitLine(line, (2, 18), lp.FitOptions(noiseSigma=0.01))
    assert not white.correlated and model.angleDeg.sigma > 1.5 * white.angleDeg.sigma
    assert lp.fitLine(line, (2, 18), lp.FitOptions(correlatedSigma=0.01)).status == lp.Status.badInput
    ripple = line.copy()
    ripple["z"] += 0.02 * np.sin(ripple["y"])  # slow against the pitch: correlated residuals
    assert lp.fitLine(ripple, (2, 18)).correlated
    area = lp.measureArea(line, (19, 23), white)
    assert area.above.value == pytest.approx(2.5 * 3, rel=0.01) and 0 < area.above.sigma < 0.01
    assert area.centroidY.sigma > 0 and area.centroidZ.sigma > 0
    rises = step_line(points=2048, pitch=0.02, low=10.0, high=12.5, at=20.0, noise=0.005)
    rises["z"] += 0.1 * rises["y"] * (rises["y"] > 20)
    x = lp.intersect(lp.fitLine(rises, (22, 38)), lp.fitLine(rises, (2, 18)))
    assert x.status == lp.Status.ok and x.y.sigma > 0 and x.z.sigma > 0


def test_fit_plane_levels_a_tilted_scan():
    scan = step_scan()
    scan["z"] = 10.0 + 0.01 * scan["x"]
    p = lp.fitPlane(scan)
    assert p.status == lp.Status.ok and p.nz < 0
    assert p.tiltDeg.value == pytest.approx(np.degrees(np.arctan(0.01)), abs=1e-6)
    levelled = lp.level_scan(scan.copy(), p.levelling)
    assert lp.fitPlane(levelled).tiltDeg.value < 1e-6
