// The working memory of the corner family: blocks held at once never overlap, a block handed
// back serves the next request it fits, and blocks may be handed back on another thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "SG_lineFeature.h"
#include "SG_lineFeature/corner_detector.h"

using lp::detail::WorkMemory;
using lp::detail::WorkVector;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKept = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKept = false;
#else
constexpr bool kKept = true;
#endif
#else
constexpr bool kKept = true;
#endif

TEST(WorkMemory, BlocksHeldAtOnceAreDisjointAndAlignedAndKeepTheirContents) {
    const std::size_t sizes[] = {1,     7, 16,      100, 4096, 65536, 3,  200000, 8,
                                 32768, 5, 1 << 20, 64,  9,    10,    11, 12,     13};
    std::vector<unsigned char*> held;
    for (int round = 0; round < 3; ++round) {
        held.clear();
        for (std::size_t k = 0; k < std::size(sizes); ++k) {
            auto* p = static_cast<unsigned char*>(WorkMemory::take(sizes[k]));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
            std::memset(p, static_cast<int>(k + 1), sizes[k]);
            held.push_back(p);
        }
        for (std::size_t k = 0; k < held.size(); ++k)
            for (std::size_t b = 0; b < sizes[k]; b += 97)
                ASSERT_EQ(held[k][b], static_cast<unsigned char>(k + 1))
                    << "block " << k << " overwritten";
        for (unsigned char* p : held) WorkMemory::give(p);
    }
    WorkMemory::give(nullptr);
}

TEST(WorkMemory, AHandedBackBlockServesTheNextRequestItFits) {
    void* a = WorkMemory::take(50000);
    WorkMemory::give(a);
    void* b = WorkMemory::take(40000);
    if (kKept) {
        EXPECT_EQ(a, b);
    }
    // Far smaller requests do not take a large block.
    void* c = WorkMemory::take(100);
    WorkMemory::give(b);
    void* d = WorkMemory::take(10);
    if (kKept) {
        EXPECT_NE(d, b);
    }
    WorkMemory::give(c);
    WorkMemory::give(d);
}

TEST(WorkMemory, ArraysMayEndOnAnotherThread) {
    std::vector<WorkVector<double>> made(8);
    std::thread maker([&] {
        for (std::size_t k = 0; k < made.size(); ++k) made[k].assign(1000 * (k + 1), 1.5);
    });
    maker.join();
    double sum = 0;
    for (const auto& v : made)
        for (double x : v) sum += x;
    EXPECT_EQ(sum, 1.5 * 1000 * 36);
    made.clear();
    // A thread that ends with blocks kept frees them; the operations still run on it.
    std::thread user([] {
        std::vector<SKrNL3DPosition> line(3000);
        for (int i = 0; i < 3000; ++i)
            line[static_cast<std::size_t>(i)] = {i, {0.0, i * 0.05, 50.0 + (i / 500 % 2) * 5.0}};
        SSG_lineFeature out;
        sg_getLineCornerFeature(line.data(), 3000, 0,
                                SSG_cornerParam{0.5, 1.0, 0.5, 30.0, 60.0, 20.0}, &out);
        EXPECT_FALSE(out.features.empty());
    });
    user.join();
}
