"""open_camera against the simulated profile sensor: lp-fake-profiler runs the check below in a
network namespace of its own beside the camera (root; skipped, saying why, without)."""
import os
import subprocess
import sys

import pytest

import laserprofile as lp

BUILD_DIR = os.environ.get("LP_BUILD_DIR", "")
FAKE = os.path.join(BUILD_DIR, "io", "lp-fake-profiler")
SKIPPED = 77

CHECK = r"""
import numpy as np
import laserprofile as lp
assert any(c["address"] == "127.0.0.1" for c in lp.list_cameras())
with lp.open_camera("127.0.0.1", pixelFormat="Coord3D_C16", linePitch=0.5, profiles=40, block=16) as cam:
    blocks = list(cam)
    assert cam.lost == 0, cam.lost
    assert cam.counts()["profilesLost"] == 0
assert [len(b.lines) for b in blocks] == [16, 16, 8]
lines = np.concatenate([b.lines for b in blocks])
assert (lines == np.arange(40)).all()
assert all(b.points.dtype == lp.position_dtype for b in blocks)
pts = np.concatenate([b.points for b in blocks])
assert pts.shape == (40, 256)
assert (pts["x"] == lines[:, None] * 0.5).all()
assert np.allclose(pts["y"][0], -6.0 + 0.05 * np.arange(256))
z = pts["z"]
assert ((z == 0) | ((z > 15.1) & (z < 28.1))).all() and (z == 0).any()  # groove to box
assert (np.concatenate([b.timestamps for b in blocks]) > 0).all()
try:
    lp.open_camera("127.0.0.1", settings={"LaserPower": "3"})
    raise SystemExit("a feature the camera lacks was accepted")
except ValueError as e:
    assert "no feature LaserPower" in str(e), e
"""

# Chunks switched on in order (a feature named twice), then the intensity beside the range.
CHUNKS_AND_INTENSITY = r"""
import numpy as np
import laserprofile as lp
chunks = [("ChunkModeActive", "true"), ("ChunkSelector", "Timestamp"), ("ChunkEnable", "true"),
          ("ChunkSelector", "EncoderValue"), ("ChunkEnable", "true")]
with lp.open_camera("127.0.0.1", pixelFormat="Coord3D_C16", settings=chunks, profiles=32, block=16,
                    timestampChunk=0x1001, encoderChunk=0x1002) as cam:
    blocks = list(cam)
lines = np.concatenate([b.lines for b in blocks])
assert (lines == np.arange(32)).all()
assert (np.concatenate([b.encoders for b in blocks]) == -1000 + 3 * lines).all()
assert (np.concatenate([b.timestamps for b in blocks]) == 1000000000 + 250000 * lines).all()
assert all(b.intensity is None for b in blocks)
with lp.open_camera("127.0.0.1", pixelFormat="Coord3D_C16", profiles=32, block=16, intensity=True) as cam:
    blocks = list(cam)
lines = np.concatenate([b.lines for b in blocks])
values = np.concatenate([b.intensity for b in blocks])
assert values.dtype == np.float32 and values.shape == (32, 256), (values.dtype, values.shape)
assert (values == (lines[:, None] * 7 + np.arange(256)[None, :] * 13) % 256).all()
"""


def run_beside_camera(check):
    r = subprocess.run([FAKE, "--rows", "16", "--period-us", "2000", "--", sys.executable, "-c", check],
                       env=dict(os.environ), capture_output=True, text=True, timeout=120)
    if r.returncode == SKIPPED:
        pytest.skip(r.stderr.strip())
    assert r.returncode == 0, r.stdout + r.stderr


@pytest.mark.skipif(not os.path.exists(FAKE), reason="lp-fake-profiler not built")
def test_open_camera_gives_the_profiles_as_position_arrays():
    run_beside_camera(CHECK)


@pytest.mark.skipif(not os.path.exists(FAKE), reason="lp-fake-profiler not built")
def test_open_camera_gives_chunk_values_and_intensity():
    run_beside_camera(CHUNKS_AND_INTENSITY)


def test_open_camera_refuses_bad_arguments():
    with pytest.raises(ValueError, match="block"):
        lp.open_camera("127.0.0.1", block=0)
    with pytest.raises(ValueError, match="settings"):
        lp.open_camera("127.0.0.1", settings=[("Width",)])
