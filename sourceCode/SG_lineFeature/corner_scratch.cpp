// The per-thread working arrays of the corner family.
#include "SG_lineFeature/corner_detector.h"

namespace lp::detail {

CornerScratch& cornerScratch() {
    // One set per thread, freed when the thread ends.
    thread_local CornerScratch scratch;
    return scratch;
}

}  // namespace lp::detail
