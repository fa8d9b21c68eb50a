// The dense form of the histogram selection of the ground calibration: one bin per unit of z,
// smoothed and scanned bin by bin. The library keeps only the non-empty stretches; on spans this
// table can hold the two must agree exactly.
#ifndef LP_TEST_GROUND_HISTOGRAM_REFERENCE_H
#define LP_TEST_GROUND_HISTOGRAM_REFERENCE_H

#include <algorithm>
#include <vector>

#include "SG_baseDataType.h"
#include "SG_groundCalib/ground_calibration.h"

namespace lp_test {

// s[i] = sum of raw[i-5 .. i+5] over the bins that exist; the raw counts themselves when every
// smoothed count comes out equal (a single bin included).
inline std::vector<int> smoothHistogram(const std::vector<int>& raw) {
    const long long n = static_cast<long long>(raw.size());
    std::vector<int> s(raw.size(), 0);
    if (n == 0) return s;
    long long sum = 0;
    for (long long k = 0; k <= std::min(n - 1, 5LL); ++k) sum += raw[static_cast<size_t>(k)];
    for (long long i = 0; i < n; ++i) {
        s[static_cast<size_t>(i)] = static_cast<int>(sum);
        if (i + 6 < n) sum += raw[static_cast<size_t>(i + 6)];
        if (i - 5 >= 0) sum -= raw[static_cast<size_t>(i - 5)];
    }
    const bool allEqual = std::all_of(s.begin(), s.end(), [&s](int v) { return v == s[0]; });
    return allEqual ? raw : s;
}

// Peaks and valleys of a smoothed histogram, in bin order ({bin, count, 0}); valleyAt gets one
// entry per bin: the index into valleys of the valley recorded at that bin, or -1.
inline void histogramPeaksValleys(const std::vector<int>& s, std::vector<SSG_intPair>& peaks,
                                  std::vector<SSG_intPair>& valleys, std::vector<int>& valleyAt) {
    const size_t n = s.size();
    valleyAt.assign(n, -1);
    enum { Undecided, Rising, Falling } state = Undecided;
    auto valley = [&](size_t bin) {
        valleyAt[bin] = static_cast<int>(valleys.size());
        valleys.push_back(SSG_intPair{static_cast<int32_t>(bin), s[bin], 0});
    };
    for (size_t i = 1; i < n; ++i) {
        const long long d = static_cast<long long>(s[i]) - s[i - 1];
        const bool last = i == n - 1;
        if (state == Undecided) {
            if (d > 0) state = Rising;
            if (d < 0) state = Falling;
        } else if (state == Rising) {
            if (d < 0) {
                peaks.push_back(SSG_intPair{static_cast<int32_t>(i - 1), s[i - 1], 0});
                state = Falling;
            } else if (last) {
                peaks.push_back(SSG_intPair{static_cast<int32_t>(i), s[i], 0});
            }
        } else {
            if (d > 0) {
                valley(i - 1);
                state = Rising;
            } else if (last) {
                valley(i);
            }
        }
    }
}

// The window of the dense raw counts (raw.size() = trunc(zmax - zmin) + 1).
inline lp::detail::GroundWindow denseHistogramWindow(const std::vector<int>& raw, double zmin,
                                                     double zmax) {
    const lp::detail::GroundWindow none{false, 0.0, 0.0};
    long long measured = 0;
    for (int c : raw) measured += c;
    const std::vector<int> s = smoothHistogram(raw);
    std::vector<SSG_intPair> peaks, valleys;
    std::vector<int> valleyAt;
    histogramPeaksValleys(s, peaks, valleys, valleyAt);
    const int minCount = static_cast<int>(measured) / 10;
    const SSG_intPair* peak = nullptr;
    for (const SSG_intPair& pk : peaks)
        if (pk.second > minCount) {
            peak = &pk;
            break;
        }
    if (peak == nullptr) return none;
    const int half = peak->second / 2;
    const long long at = peak->first;
    long long left = -1, right = -1;
    for (long long b = at - 1; b >= 0; --b) {
        const int v = valleyAt[static_cast<size_t>(b)];
        if (v >= 0 && valleys[static_cast<size_t>(v)].second < half) {
            left = b;
            break;
        }
    }
    for (long long b = at + 1; b < static_cast<long long>(raw.size()); ++b) {
        const int v = valleyAt[static_cast<size_t>(b)];
        if (v >= 0 && valleys[static_cast<size_t>(v)].second < half) {
            right = b;
            break;
        }
    }
    return lp::detail::GroundWindow{true, left < 0 ? zmin : zmin + static_cast<double>(left),
                                    right < 0 ? zmax : zmin + static_cast<double>(right)};
}

}  // namespace lp_test

#endif  // LP_TEST_GROUND_HISTOGRAM_REFERENCE_H
