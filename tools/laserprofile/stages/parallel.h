// Runs the per-line work of independent lines on several threads.
//
// The index range is cut into contiguous blocks, one per thread; every result is written into a
// slot of its own index, so the output never depends on the number of threads or on timing.
#ifndef LP_TOOL_PARALLEL_H
#define LP_TOOL_PARALLEL_H

#include <functional>

namespace lp_tool {

// All cores the machine reports (at least 1).
int hardwareThreads();

// Calls body(begin, end) on disjoint blocks covering [0, count), on up to `threads` threads.
// The first exception thrown by a block is rethrown after all threads have finished.
void parallelFor(int count, int threads, const std::function<void(int, int)>& body);

}  // namespace lp_tool

#endif  // LP_TOOL_PARALLEL_H
