#include "gvsp_sender.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace lp_io_test {
namespace {

constexpr size_t kIpUdpBytes = 28;
constexpr size_t kHeaderBytes = 20;  // the extended-id header
constexpr size_t kPartOffsetBytes = 8;
constexpr size_t kImageLeaderBytes = 36, kChunkLeaderBytes = 12, kMultipartLeaderBytes = 12;
constexpr size_t kPartInfoBytes = 48;
constexpr size_t kTrailerBytes = 8;
constexpr uint8_t kLeader = 1, kTrailer = 2, kPayload = 3, kMultipartPayload = 7;
constexpr uint8_t kExtendedId = 0x80;

void put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
void put32(unsigned char* p, uint32_t v) {
    put16(p, v >> 16);
    put16(p + 2, v);
}
void put64(unsigned char* p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v >> 32));
    put32(p + 4, static_cast<uint32_t>(v));
}

}  // namespace

GvspSender::GvspSender() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {}

GvspSender::~GvspSender() {
    if (fd_ >= 0) close(fd_);
}

void GvspSender::aim(const sockaddr_in& to, int packetSize, double lossRatio) {
    to_ = to;
    packetSize_ = packetSize > static_cast<int>(kIpUdpBytes + kHeaderBytes + kPartOffsetBytes)
                      ? packetSize
                      : 0;
    lossRatio_ = lossRatio;
    packet_.assign(static_cast<size_t>(std::max(packetSize_, 1)), 0);
}

bool GvspSender::dropped() {
    if (lossRatio_ <= 0) return false;
    rng_ = rng_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(rng_ >> 11) * 0x1.0p-53 < lossRatio_;
}

void GvspSender::put(size_t bytes) {
    // A lost datagram is what the test wants to see handled, not an error here.
    (void)sendto(fd_, packet_.data(), bytes, 0, reinterpret_cast<const sockaddr*>(&to_),
                 sizeof to_);
}

unsigned char* GvspSender::header(uint64_t block, uint8_t content, uint32_t packetId) {
    std::fill(packet_.begin(), packet_.end(), 0);
    unsigned char* p = packet_.data();
    p[4] = static_cast<unsigned char>(kExtendedId | content);
    put64(p + 8, block);
    put32(p + 16, packetId);
    return p + kHeaderBytes;
}

void GvspSender::send(const GvspBlock& b) {
    if (!ok() || b.parts.empty()) return;
    const bool multipart = b.parts.size() > 1;
    const uint16_t payloadType =
        !multipart && b.chunkPayload
            ? kPayloadChunkData
            : static_cast<uint16_t>((multipart ? kPayloadMultipart : kPayloadImage) |
                                    (b.hasChunks ? kPayloadHasChunks : 0));
    unsigned char* q = header(b.id, kLeader, 0);
    put16(q + 2, payloadType);
    put64(q + 4, b.timestampNs);
    size_t leader = 0;
    if (multipart) {
        packet_[7] = static_cast<unsigned char>(b.parts.size());
        unsigned char* info = q + kMultipartLeaderBytes;
        for (const GvspPart& part : b.parts) {
            put16(info, part.dataType);
            put32(info + 4, static_cast<uint32_t>(part.data.size()));
            put32(info + 8, part.pixelFormat);
            put16(info + 20, part.purpose);
            put32(info + 24, part.width);
            put32(info + 28, part.height);
            info += kPartInfoBytes;
        }
        leader = kMultipartLeaderBytes + kPartInfoBytes * b.parts.size();
    } else if (payloadType == kPayloadChunkData) {
        leader = kChunkLeaderBytes;
    } else {
        put32(q + 12, b.parts[0].pixelFormat);
        put32(q + 16, b.parts[0].width);
        put32(q + 20, b.parts[0].height);
        leader = kImageLeaderBytes;
    }
    put(kHeaderBytes + leader);

    const size_t room = static_cast<size_t>(packetSize_) - kIpUdpBytes - kHeaderBytes -
                        (multipart ? kPartOffsetBytes : 0);
    uint32_t packetId = 1;
    size_t at = 0;  // the part's first byte in the whole buffer
    for (size_t k = 0; k < b.parts.size(); ++k) {
        const std::vector<unsigned char>& data = b.parts[k].data;
        for (size_t o = 0; o < data.size(); o += room, ++packetId) {
            const size_t n = std::min(room, data.size() - o);
            if (dropped()) continue;
            q = header(b.id, multipart ? kMultipartPayload : kPayload, packetId);
            if (multipart) {
                q[0] = static_cast<unsigned char>(k);
                put16(q + 2, static_cast<uint32_t>((at + o) >> 32));
                put32(q + 4, static_cast<uint32_t>(at + o));
                q += kPartOffsetBytes;
            }
            std::memcpy(q, data.data() + o, n);
            put(static_cast<size_t>(q - packet_.data()) + n);
        }
        at += data.size();
    }
    q = header(b.id, kTrailer, packetId);
    put16(q + 2, payloadType);
    put32(q + 4, b.parts[0].height);
    put(kHeaderBytes + kTrailerBytes);
}

}  // namespace lp_io_test
