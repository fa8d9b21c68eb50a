// The scalar twins of the corner kernels: the definitions the other variants are tested against.
#include "kernels/corner_kernels_body.h"

namespace lp::kernels {

LP_CORNER_KERNELS_DEFINE(scalar, measureBody)

}  // namespace lp::kernels
