// Two-pass connected-component labelling with a union-find table of provisional labels.
#include <cstddef>
#include <memory>
#include <vector>

#include "SG_baseFunc.h"
#include "SG_baseFunc/union_find.h"

namespace {

using lp::detail::find;
using lp::detail::unionSet;

// First pass over the interior: provisional labels from 2 upwards into lab, unions into parent.
// Only labels above 1 take part, so the border (0 or 1) never joins two regions. Returns the
// next unused label.
template <bool Eight>
int provisionalLabels(const cv::Mat& bw, cv::Mat& lab, int* parent) {
    const int rows = bw.rows, cols = bw.cols;
    int next = 2;
    for (int r = 1; r < rows - 1; ++r) {
        const uchar* in = bw.ptr<uchar>(r);
        int* cur = lab.ptr<int>(r);
        const int* up = lab.ptr<int>(r - 1);
        for (int c = 1; c < cols - 1; ++c) {
            if (in[c] == 0) {
                cur[c] = 0;
                continue;
            }
            const int a = up[c];
            const int l = cur[c - 1];
            int label;
            if (Eight) {
                // Above joins everything else already: above-left and above-right touch it in
                // the row above, and left touched it as its own above-right.
                if (a > 1) {
                    label = a;
                } else {
                    const int ar = up[c + 1];
                    const int al = up[c - 1];
                    const int first = l > 1 ? l : al;  // left and above-left touch each other
                    if (first > 1) {
                        label = ar > 1 ? unionSet(first, ar, parent) : first;
                    } else if (ar > 1) {
                        label = ar;
                    } else {
                        label = next;
                        parent[next] = next;
                        ++next;
                    }
                }
            } else {
                if (a > 1) {
                    label = (l > 1 && l != a) ? unionSet(a, l, parent) : a;
                } else if (l > 1) {
                    label = l;
                } else {
                    label = next;
                    parent[next] = next;
                    ++next;
                }
            }
            cur[c] = label;
        }
    }
    return next;
}

}  // namespace

void SG_TwoPassLabel(const cv::Mat& bwImg, cv::Mat& labelImg, std::vector<SSG_Region>& regions,
                     int connectivity) {
    if (bwImg.type() != CV_8UC1 || bwImg.dims != 2) return;
    // A header of our own keeps the input alive should labelImg be the same object.
    const cv::Mat bw = bwImg;
    const int rows = bw.rows, cols = bw.cols;
    labelImg.create(rows, cols, CV_32SC1);
    if (rows == 0) return;

    // Any non-zero input is foreground 1: border pixels keep that value, and values other than 0
    // and 1 can never reach the label table.
    const bool hasInterior = rows >= 3 && cols >= 3;
    for (int r = 0; r < rows; ++r) {
        const uchar* in = bw.ptr<uchar>(r);
        int* out = labelImg.ptr<int>(r);
        if (!hasInterior || r == 0 || r == rows - 1) {
            for (int c = 0; c < cols; ++c) out[c] = in[c] != 0 ? 1 : 0;
        } else {
            out[0] = in[0] != 0 ? 1 : 0;
            out[cols - 1] = in[cols - 1] != 0 ? 1 : 0;
        }
    }
    if (!hasInterior) return;

    // Sized once from the image; entries are set when their label is created, so the pages of
    // labels never used are never touched.
    const std::size_t tableSize =
        static_cast<std::size_t>(rows - 1) * static_cast<std::size_t>(cols - 1) + 1;
    std::unique_ptr<int[]> parent(new int[tableSize]);
    const int next = connectivity == 8 ? provisionalLabels<true>(bw, labelImg, parent.get())
                                       : provisionalLabels<false>(bw, labelImg, parent.get());

    // Flatten and renumber in one sweep. A set's root is its smallest label, which is the label
    // of its first pixel in raster order, so numbering roots in increasing order numbers the
    // regions in order of first appearance. parent[l] < l for every non-root, so its entry
    // already holds the final label when l is reached.
    int finalCount = 0;
    for (int l = 2; l < next; ++l) {
        parent[l] = parent[l] == l ? 2 + finalCount++ : parent[parent[l]];
    }

    std::vector<SSG_Region> found(static_cast<std::size_t>(finalCount), SSG_Region{0, 0, 0, 0, 0, 0});
    for (int r = 1; r < rows - 1; ++r) {
        int* row = labelImg.ptr<int>(r);
        for (int c = 1; c < cols - 1; ++c) {
            const int v = row[c];
            if (v < 2) continue;
            const int label = parent[v];
            row[c] = label;
            SSG_Region& g = found[static_cast<std::size_t>(label - 2)];
            if (g.pixelCnt == 0) {
                g = SSG_Region{c, c, r, r, 1, label};
                continue;
            }
            if (c < g.left) g.left = c;
            if (c > g.right) g.right = c;
            g.bottom = r;  // rows only grow in raster order
            ++g.pixelCnt;
        }
    }
    regions.insert(regions.end(), found.begin(), found.end());
}
