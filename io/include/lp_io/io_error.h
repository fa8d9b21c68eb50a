// The reading library's one error type: a file or stream that cannot be read or written, with a
// message meant for the user ("file:line: what was expected").
#ifndef LP_IO_IO_ERROR_H
#define LP_IO_IO_ERROR_H

#include <stdexcept>

namespace lp_io {

struct IoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace lp_io

#endif  // LP_IO_IO_ERROR_H
