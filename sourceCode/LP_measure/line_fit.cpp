// Total-least-squares line through the points of one window.
#include "LP_measure/measure_detail.h"

namespace lp {

LineFit fitLine(const SKrNL3DPosition* pts, int count, Window w, FitOptions opt) {
    using namespace detail;
    if (!validLine(pts, count) || !validWindow(w) || !validFit(opt))
        return failedLine(Status::badInput);
    PickStore store;
    Picker<InWindow> window{InWindow(w), store};
    pick(pts, count, window);
    const Picked pk = window.finish(pts, count);
    return fitLineRobust(pk, momentsOf(pk, {}), opt);
}

}  // namespace lp
