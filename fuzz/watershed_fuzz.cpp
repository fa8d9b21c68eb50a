// Watersheds: relief grids whose rows disagree with width and height, negative and large relief
// values, preset labels, seeds anywhere, levels of any sign.
#include <cstdint>
#include <vector>

#include "WD_watershed.h"
#include "fuzz_input.h"

namespace {

void run(lp_fuzz::Input& in) {
    SWD_waterShedImage img;
    const int h = static_cast<int>(in.range(0, 40)), w = static_cast<int>(in.range(0, 40));
    img.height = h;
    img.width = w;
    const bool ragged = in.byte() < 40;
    const int levels = static_cast<int>(in.range(1, 64));
    img.grayImg.resize(static_cast<size_t>(h));
    img.markerImg.resize(static_cast<size_t>(h));
    for (int r = 0; r < h; ++r) {
        const int cols = ragged && in.byte() < 64 ? static_cast<int>(in.range(0, w + 2)) : w;
        img.grayImg[r].resize(static_cast<size_t>(cols));
        img.markerImg[r].assign(static_cast<size_t>(cols), 0);
        for (int c = 0; c < cols; ++c) {
            const uint8_t b = in.byte();
            img.grayImg[r][c] = b < 240 ? static_cast<int>(b % levels) : in.anyInt(levels);
            // The seeded flood keeps one bucket per relief level up to the highest level present,
            // by design; relief levels stay within what a bucket table of a few MB holds.
            if (img.grayImg[r][c] > (1 << 20)) img.grayImg[r][c] = 1 << 20;
            if (in.byte() < 12) img.markerImg[r][c] = static_cast<int>(in.range(-1, 4));
        }
    }
    if (ragged && in.flag()) {
        // Grids with a row count of their own.
        img.grayImg.resize(static_cast<size_t>(in.range(0, h + 2)));
        img.markerImg.resize(static_cast<size_t>(in.range(0, h + 2)));
    }
    if (in.byte() < 16) img.width = in.anyInt(40);
    if (in.byte() < 16) img.height = in.anyInt(40);

    if (in.flag()) {
        watershed(img);
    } else {
        std::vector<SSG_2DValueI> seeds(static_cast<size_t>(in.range(0, 8)));
        for (SSG_2DValueI& s : seeds) {
            s = {static_cast<int32_t>(in.range(0, w)), static_cast<int32_t>(in.range(0, h)), 0, 0.0, 0};
            if (in.byte() < 32) s.x = in.anyInt(50);
            if (in.byte() < 32) s.y = in.anyInt(50);
        }
        const int maxGray = in.byte() < 220 ? static_cast<int>(in.range(-2, levels + 2)) : in.anyInt(100);
        const int startLabel = in.byte() < 220 ? static_cast<int>(in.range(2, 20)) : in.anyInt(20);
        wd_seedWatershed(img, seeds, maxGray, startLabel);
    }
}

}  // namespace

LP_FUZZ_TARGET(run)
