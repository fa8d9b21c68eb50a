// Stream packets as a GigE Vision camera sends them, for the buffers of the simulated sensor that
// Aravis's fake camera cannot send itself: an image followed by chunk data, and buffers of
// several parts (range and intensity).
//
// Every packet has the extended-id header (64-bit block id, 32-bit packet id), which several parts
// need: the leader names its number of parts in the header's last byte before the block id.
// Payload packets of a multipart buffer give the part and the byte offset in the whole buffer.
#ifndef LP_IO_TESTS_GVSP_SENDER_H
#define LP_IO_TESTS_GVSP_SENDER_H

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lp_io_test {

constexpr uint16_t kPayloadImage = 0x0001, kPayloadChunkData = 0x0004, kPayloadMultipart = 0x000A;
constexpr uint16_t kPayloadHasChunks = 0x4000;  // the image is followed by chunks
constexpr uint16_t kPart3dImage = 0x0005, kPart2dImage = 0x0001, kPartChunkData = 0x000A;

struct GvspPart {
    std::vector<unsigned char> data;
    uint32_t pixelFormat = 0;
    uint32_t width = 0, height = 0;
    uint16_t dataType = kPart2dImage;
    uint16_t purpose = 0;  // the component's id, as ComponentIDValue announces it
};

struct GvspBlock {
    uint64_t id = 1;
    uint64_t timestampNs = 0;
    // Chunks follow: the image's own (one part), or the last part's, of chunk data type.
    bool hasChunks = false;
    // One part sent as GigE Vision 1.x chunk data: payload type 4, a leader without the image's
    // geometry, the image the first chunk.
    bool chunkPayload = false;
    std::vector<GvspPart> parts;  // one: an image buffer; more: a multipart buffer
};

class GvspSender {
  public:
    GvspSender();
    ~GvspSender();
    GvspSender(const GvspSender&) = delete;
    GvspSender& operator=(const GvspSender&) = delete;

    // Packets of `packetSize` bytes (IP and UDP headers included, as GevSCPSPacketSize counts
    // them) to `to`; payload packets dropped with probability `lossRatio`, seeded.
    void aim(const sockaddr_in& to, int packetSize, double lossRatio);
    bool ok() const { return fd_ >= 0 && packetSize_ > 0; }
    void send(const GvspBlock& block);

  private:
    int fd_ = -1;
    sockaddr_in to_{};
    int packetSize_ = 0;
    double lossRatio_ = 0.0;
    uint64_t rng_ = 0x9E3779B97F4A7C15ull;
    std::vector<unsigned char> packet_;

    bool dropped();
    void put(size_t bytes);
    unsigned char* header(uint64_t block, uint8_t content, uint32_t packetId);
};

}  // namespace lp_io_test

#endif  // LP_IO_TESTS_GVSP_SENDER_H
