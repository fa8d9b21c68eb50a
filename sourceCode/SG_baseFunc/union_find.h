// Disjoint sets over an integer table: parent[i] == i marks a root, and the smallest index of a
// set is always its root (the labelling relies on that to number regions in raster order).
#ifndef LP_SG_BASEFUNC_UNION_FIND_H
#define LP_SG_BASEFUNC_UNION_FIND_H

#include <vector>

namespace lp::detail {

// Root of x's set. Every node on the path is linked directly to the root afterwards. Two loops
// instead of recursion, so that a long chain cannot exhaust the stack. x must index parent.
inline int find(int x, int* parent) {
    int root = x;
    while (parent[root] != root) root = parent[root];
    while (parent[x] != root) {
        const int next = parent[x];
        parent[x] = root;
        x = next;
    }
    return root;
}

// Joins the sets of a and b: the larger root is attached under the smaller one. Returns the
// root of the joined set.
inline int unionSet(int a, int b, int* parent) {
    const int ra = find(a, parent);
    const int rb = find(b, parent);
    if (ra < rb) {
        parent[rb] = ra;
        return ra;
    }
    parent[ra] = rb;  // also right when ra == rb
    return rb;
}

inline int find(int x, std::vector<int>& parent) { return find(x, parent.data()); }

inline void unionSet(int a, int b, std::vector<int>& parent) { unionSet(a, b, parent.data()); }

}  // namespace lp::detail

#endif  // LP_SG_BASEFUNC_UNION_FIND_H
