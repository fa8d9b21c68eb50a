#include "stages/parallel.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace lp_tool {

int hardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

void parallelFor(int count, int threads, const std::function<void(int, int)>& body) {
    if (count <= 0) return;
    const int n = std::clamp(threads, 1, count);
    if (n == 1) {
        body(0, count);
        return;
    }
    std::vector<std::exception_ptr> errors(static_cast<size_t>(n));
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) {
        const int begin = static_cast<int>(static_cast<long long>(count) * t / n);
        const int end = static_cast<int>(static_cast<long long>(count) * (t + 1) / n);
        pool.emplace_back([&, t, begin, end] {
            try {
                body(begin, end);
            } catch (...) {
                errors[static_cast<size_t>(t)] = std::current_exception();
            }
        });
    }
    for (std::thread& th : pool) th.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

}  // namespace lp_tool
