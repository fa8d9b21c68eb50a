// Distance, width or height between two feature points.
#include "LP_measure/feature_detail.h"

namespace lp {

using detail::difference;
using detail::isFinite;

DimensionResult measureDimension(const PositionResult& a, const PositionResult& b,
                                 DimensionKind kind) {
    const bool usable = a.status == Status::ok && b.status == Status::ok &&
                        isFinite(a.y.value + a.z.value + b.y.value + b.z.value) &&
                        isFinite(a.y.sigma + a.z.sigma + b.y.sigma + b.z.sigma);
    if (!usable) return {Status::badInput, {}};
    const Estimate dy = difference(b.y, a.y), dz = difference(b.z, a.z);
    switch (kind) {
        case DimensionKind::width: return {Status::ok, dy};
        case DimensionKind::height: return {Status::ok, dz};
        case DimensionKind::distance: break;
        default: return {Status::badInput, {}};
    }
    const double d = std::hypot(dy.value, dz.value);
    // The gradient of the distance is the unit vector from a to b; at d = 0 it has none, and
    // the spread of the difference itself is the best said.
    const double var = d > 0 ? (dy.value * dy.value * dy.sigma * dy.sigma +
                                dz.value * dz.value * dz.sigma * dz.sigma) /
                                   (d * d)
                             : dy.sigma * dy.sigma + dz.sigma * dz.sigma;
    return {Status::ok, {d, std::sqrt(var)}};
}

}  // namespace lp
