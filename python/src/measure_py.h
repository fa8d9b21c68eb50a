// Pieces shared by the files that bind the measurement tools.
#ifndef LP_PYTHON_MEASURE_PY_H
#define LP_PYTHON_MEASURE_PY_H

#include <vector>

#include "common.h"

namespace lp_py {

// Runs one tool over every line of a scan with the GIL released; results in a structured array.
template <typename R, typename F>
inline py::array overLines(const Lines& scan, F tool) {
    auto s = scanArg(scan, Access::read);
    std::vector<R> out(s.lines.size());
    {
        py::gil_scoped_release release;
        for (size_t i = 0; i < s.lines.size(); ++i)
            out[i] = tool(s.lines[i].data, s.lines[i].count);
    }
    return recordArray(std::move(out));
}

}  // namespace lp_py

#endif  // LP_PYTHON_MEASURE_PY_H
