// GenICam cameras from Python: open_camera() iterates the camera's profiles in blocks, each a
// 2-D position array with its line numbers, time stamps, encoder values and, where the camera
// sends it, intensity. Pulling a block releases the GIL; lost profiles are counted, never handed
// out.
#include <limits>
#include <optional>

#include "common.h"

#ifdef LP_PY_SCAN_IO
#include "camera_source.h"
#endif

namespace lp_py {
#ifdef LP_PY_SCAN_IO
namespace {

constexpr int kDefaultBlock = 64;

struct CameraBlock {
    py::object points, lines, timestamps, encoders;
    py::object intensity = py::none();
};

// The settings in the order given: a dict (in its order) or a sequence of (name, value) pairs,
// which can name a feature twice (ChunkSelector, then ChunkEnable for each chunk).
std::vector<lp_io::CameraSetting> orderedSettings(const py::object& settings) {
    std::vector<lp_io::CameraSetting> out;
    if (settings.is_none()) return out;
    if (py::isinstance<py::dict>(settings)) {
        for (const auto& item : settings.cast<py::dict>())
            out.push_back({py::str(item.first), py::str(item.second)});
        return out;
    }
    for (const py::handle& pair : settings) {
        const py::sequence nv = py::reinterpret_borrow<py::sequence>(pair);
        if (!py::isinstance<py::sequence>(pair) || py::isinstance<py::str>(pair) || nv.size() != 2)
            throw py::value_error("settings: expected a dict or (name, value) pairs");
        out.push_back({py::str(nv[0]), py::str(nv[1])});
    }
    return out;
}

class Camera {
  public:
    Camera(std::unique_ptr<lp_io::ProfileSource> source, int block)
        : source_(std::move(source)), block_(block) {}

    CameraBlock next() {
        if (!source_ || ended_) {
            if (!failure_.empty()) {
                const std::string why = failure_;
                failure_.clear();
                throw std::runtime_error(why);
            }
            throw py::stop_iteration();
        }
        std::vector<SKrNL3DPosition> flat;
        std::vector<long long> lines;
        std::vector<uint64_t> stamps;
        std::vector<int64_t> encoders;
        std::vector<float> intensity;
        bool anyIntensity = false;
        size_t width = 0;
        auto takeProfile = [&] {
            take(flat, lines, stamps, encoders, width);
            // Rows without intensity hold NaN: "no value", as the .lps format reads them.
            const bool has = profile_.intensity.size() == width && width > 0;
            anyIntensity = anyIntensity || has;
            if (has)
                intensity.insert(intensity.end(), profile_.intensity.begin(),
                                 profile_.intensity.end());
            else
                intensity.insert(intensity.end(), width, std::numeric_limits<float>::quiet_NaN());
        };
        {
            py::gil_scoped_release release;
            if (held_) {
                held_ = false;
                takeProfile();
            }
            while (static_cast<int>(lines.size()) < block_) {
                const lp_io::SourceEvent e = source_->next(profile_, note_);
                if (e == lp_io::SourceEvent::lost) {
                    lost_ += note_.lostProfiles;
                    continue;
                }
                if (e == lp_io::SourceEvent::controlLost || e == lp_io::SourceEvent::reconnected ||
                    e == lp_io::SourceEvent::rejected)
                    continue;
                if (e != lp_io::SourceEvent::profile) {
                    ended_ = true;
                    if (e == lp_io::SourceEvent::failed) failure_ = note_.detail;
                    break;
                }
                if (!lines.empty() && profile_.points.size() != width) {
                    held_ = true;  // another width (a reconnected camera set anew): next block
                    break;
                }
                takeProfile();
            }
        }
        if (lines.empty()) return next();
        CameraBlock b;
        const auto rows = static_cast<py::ssize_t>(lines.size());
        const auto cols = static_cast<py::ssize_t>(width);
        py::array_t<Position> pts({rows, cols});
        if (!flat.empty())
            std::memcpy(pts.mutable_data(), flat.data(), flat.size() * sizeof(SKrNL3DPosition));
        b.points = std::move(pts);
        b.lines = ownArray<long long, int64_t>(std::move(lines));
        b.timestamps = ownArray(std::move(stamps));
        b.encoders = ownArray(std::move(encoders));
        if (anyIntensity) {
            py::array_t<float> values({rows, cols});
            if (!intensity.empty())
                std::memcpy(values.mutable_data(), intensity.data(),
                            intensity.size() * sizeof(float));
            b.intensity = std::move(values);
        }
        return b;
    }

    py::dict counts() const {
        py::dict d;
        if (source_)
            for (const lp_io::SourceCount& c : source_->counts()) d[c.first.c_str()] = c.second;
        return d;
    }
    long long lost() const { return lost_; }
    void close() {
        py::gil_scoped_release release;
        source_.reset();
    }

  private:
    std::unique_ptr<lp_io::ProfileSource> source_;
    int block_;
    lp_io::Profile profile_;
    lp_io::SourceNote note_;
    long long lost_ = 0;
    bool ended_ = false;
    bool held_ = false;  // profile_ holds a profile for the next block
    std::string failure_;

    void take(std::vector<SKrNL3DPosition>& flat, std::vector<long long>& lines,
              std::vector<uint64_t>& stamps, std::vector<int64_t>& encoders, size_t& width) {
        if (lines.empty()) width = profile_.points.size();
        flat.insert(flat.end(), profile_.points.begin(), profile_.points.end());
        lines.push_back(profile_.line);
        stamps.push_back(profile_.hasTimestamp ? profile_.timestampNs : 0);
        encoders.push_back(profile_.hasEncoder ? profile_.encoder : 0);
    }
};

}  // namespace
#endif

void initCamera(py::module_& m) {
#ifdef LP_PY_SCAN_IO
    py::class_<CameraBlock>(m, "CameraBlock",
                            "Consecutive profiles of a camera: points (k x width position array), "
                            "lines (int64 line numbers; a gap where profiles were lost), "
                            "timestamps (uint64 ns, 0 where the camera gives none), encoders "
                            "(int64, 0 where the camera gives none) and intensity (float32 k x "
                            "width, NaN on rows without; None when no profile has any).")
        .def_readonly("points", &CameraBlock::points)
        .def_readonly("lines", &CameraBlock::lines)
        .def_readonly("timestamps", &CameraBlock::timestamps)
        .def_readonly("encoders", &CameraBlock::encoders)
        .def_readonly("intensity", &CameraBlock::intensity);
    py::class_<Camera>(m, "Camera", "A GenICam camera's profiles; iterate it for CameraBlocks.")
        .def("__iter__", [](Camera& c) -> Camera& { return c; })
        .def("__next__", &Camera::next)
        .def("__enter__", [](Camera& c) -> Camera& { return c; })
        .def("__exit__", [](Camera& c, const py::args&) { c.close(); })
        .def("close", &Camera::close, "Stops acquisition and lets the camera go.")
        .def("counts", &Camera::counts,
             "The transport's counts so far: buffers completed and failed, underruns, resent and "
             "missing packets, profiles lost, reconnects.")
        .def_property_readonly("lost", &Camera::lost, "Profiles lost so far.");
    m.def(
        "open_camera",
        [](const std::string& id, const std::string& pixelFormat, const py::object& settings,
           double linePitch,
           std::optional<double> monoScale, double monoOffset, double monoPointPitch,
           int packetSize, int socketBuffer, double reconnect, long long profiles, int block,
           uint64_t timestampChunk, uint64_t encoderChunk, double encoderPitch,
           uint64_t coordinateChunk, bool chunkBigEndian, bool intensity) {
            if (block < 1) throw py::value_error("block: expected 1 or more profiles");
            if (profiles < 0) throw py::value_error("profiles: expected 0 or more");
            lp_io::CameraOptions o;
            o.id = id;
            o.pixelFormat = pixelFormat;
            o.settings = orderedSettings(settings);
            o.linePitch = linePitch;
            if (monoScale) o.monoScale = *monoScale;
            o.monoOffset = monoOffset;
            o.monoPointPitch = monoPointPitch;
            o.packetSize = packetSize;
            o.socketBufferBytes = socketBuffer;
            o.reconnectSeconds = reconnect;
            o.maxProfiles = profiles;
            o.timestampChunk = timestampChunk;
            o.encoderChunk = encoderChunk;
            o.encoderPitch = encoderPitch;
            o.coordinateChunk = coordinateChunk;
            o.chunkBigEndian = chunkBigEndian;
            o.intensity = intensity;
            lp_io::CameraOpenResult r;
            {
                py::gil_scoped_release release;
                r = lp_io::openCamera(o);
            }
            if (!r.source) throw py::value_error("camera " + id + ": " + r.error);
            return Camera(std::move(r.source), block);
        },
        py::arg("id") = "", py::arg("pixelFormat") = "",
        py::arg("settings") = py::none(), py::arg("linePitch") = 1.0,
        py::arg("monoScale") = py::none(), py::arg("monoOffset") = 0.0,
        py::arg("monoPointPitch") = 1.0, py::arg("packetSize") = 0, py::arg("socketBuffer") = 0,
        py::arg("reconnect") = 0.0, py::arg("profiles") = 0, py::arg("block") = kDefaultBlock,
        py::arg("timestampChunk") = 0, py::arg("encoderChunk") = 0, py::arg("encoderPitch") = 1.0,
        py::arg("coordinateChunk") = 0, py::arg("chunkBigEndian") = false,
        py::arg("intensity") = false,
        "Opens a GenICam camera (serial, user id, IP address or Aravis id; an address opens it "
        "without a broadcast; empty: the first found) as `laserprofile stream --camera` does: "
        "pixelFormat as the camera's first supported 3D format unless given, settings "
        "{feature: value} or [(feature, value), ...] set in order before acquisition, x = line * "
        "linePitch where the format has no B coordinate or encoder chunk (timestampChunk, "
        "encoderChunk: ids of per-line chunks; coordinateChunk: the id of the scale and offset "
        "repeated per buffer), Mono16 read as range when monoScale is given, intensity=True "
        "for the camera's Intensity component beside the range. Iterating the Camera gives "
        "CameraBlocks of up to `block` profiles; it ends after `profiles` line numbers (0: "
        "never). A camera that stops answering raises RuntimeError once its profiles are out "
        "(unless reconnect seconds are given). A camera that cannot be used raises ValueError "
        "naming the missing feature or format.");
    m.def(
        "list_cameras",
        []() {
            std::vector<lp_io::CameraInfo> found;
            {
                py::gil_scoped_release release;
                found = lp_io::listCameras();
            }
            py::list out;
            for (const lp_io::CameraInfo& c : found) {
                py::dict d;
                for (const auto& [name, value] : lp_io::cameraFields(c)) d[name] = value;
                out.append(d);
            }
            return out;
        },
        "The GenICam cameras found (as `laserprofile cameras`): a list of dicts with id, "
        "vendor, model, serial, address and protocol.");
#else
    (void)m;
#endif
}

}  // namespace lp_py
