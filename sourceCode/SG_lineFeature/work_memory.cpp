// The per-thread blocks behind the corner family's working arrays.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

#include "SG_lineFeature/corner_detector.h"

#if defined(__SANITIZE_ADDRESS__)
#define LP_KEEP_WORK_MEMORY 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LP_KEEP_WORK_MEMORY 0
#endif
#endif
#ifndef LP_KEEP_WORK_MEMORY
#define LP_KEEP_WORK_MEMORY 1
#endif

namespace lp::detail {

namespace {

// Every block starts with its size; the caller's memory follows, 16-byte aligned as from malloc.
constexpr std::size_t kHeader = 16;

void* newBlock(std::size_t bytes) {
    if (bytes > static_cast<std::size_t>(-1) - kHeader) throw std::bad_alloc();
    void* p = std::malloc(bytes + kHeader);
    if (p == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = bytes;
    return p;
}

#if LP_KEEP_WORK_MEMORY
// A call of the family holds about a dozen arrays at once.
constexpr int kSlots = 16;

// Plain data, never destroyed: a block handed back while the thread ends (after the reaper has
// run) is freed at once instead of kept.
struct KeptBlocks {
    void* block[kSlots];
    std::size_t bytes[kSlots];
    int count;
    bool closed;
};
thread_local KeptBlocks kept{};

struct Reaper {
    bool armed = false;
    ~Reaper() {
        for (int i = 0; i < kept.count; ++i) std::free(kept.block[i]);
        kept.count = 0;
        kept.closed = true;
    }
};
thread_local Reaper reaper;
#endif

}  // namespace

void* WorkMemory::take(std::size_t bytes) {
#if LP_KEEP_WORK_MEMORY
    KeptBlocks& k = kept;
    // The smallest kept block that holds the request without wasting most of itself.
    int best = -1;
    for (int i = 0; i < k.count; ++i) {
        const std::size_t b = k.bytes[i];
        if (b >= bytes && b / 2 <= bytes + 2048 && (best < 0 || b < k.bytes[best])) best = i;
    }
    if (best >= 0) {
        void* p = k.block[best];
        --k.count;
        k.block[best] = k.block[k.count];
        k.bytes[best] = k.bytes[k.count];
        return static_cast<char*>(p) + kHeader;
    }
#endif
    return static_cast<char*>(newBlock(bytes)) + kHeader;
}

void WorkMemory::give(void* block) noexcept {
    if (block == nullptr) return;
    void* p = static_cast<char*>(block) - kHeader;
#if LP_KEEP_WORK_MEMORY
    KeptBlocks& k = kept;
    if (!k.closed) {
        const std::size_t bytes = *static_cast<std::size_t*>(p);
        // Touching the reaper registers its destructor for this thread.
        reaper.armed = true;
        if (k.count < kSlots) {
            k.block[k.count] = p;
            k.bytes[k.count] = bytes;
            ++k.count;
            return;
        }
        // Full: keep the larger block, which is the dearer one to take again.
        int smallest = 0;
        for (int i = 1; i < k.count; ++i)
            if (k.bytes[i] < k.bytes[smallest]) smallest = i;
        if (k.bytes[smallest] < bytes) {
            std::swap(p, k.block[smallest]);
            k.bytes[smallest] = bytes;
        }
    }
#endif
    std::free(p);
}

}  // namespace lp::detail
