// A progress bar on standard error, shown only for work that takes longer than about a second
// and only when standard error is a terminal; --quiet turns it off.
#ifndef LP_TOOL_PROGRESS_H
#define LP_TOOL_PROGRESS_H

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace lp_tool {

class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : enabled_(enabled && ::isatty(2)) {}
    ~ProgressBar() { finish(); }

    // A total of -1 is work of unknown size (a pipe being read): the bar shows the amount done.
    void update(const std::string& stage, long long done, long long total) {
        if (!enabled_ || total == 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1)) return;
        if (shown_ && now - last_ < std::chrono::milliseconds(100) && done < total) return;
        last_ = now;
        shown_ = true;
        if (total < 0) {
            std::fprintf(stderr, "\r%-22s %10.1f MB%28s", stage.c_str(),
                         static_cast<double>(done) / 1e6, "");
            std::fflush(stderr);
            return;
        }
        const int width = 30;
        const int filled = static_cast<int>(width * done / total);
        std::fprintf(stderr, "\r%-22s [%s%s] %3d%%", stage.c_str(), std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(width - filled), ' ').c_str(),
                     static_cast<int>(100 * done / total));
        std::fflush(stderr);
    }

    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!shown_) return;
        std::fprintf(stderr, "\r%60s\r", "");
        std::fflush(stderr);
        shown_ = false;
    }

private:
    bool enabled_;
    bool shown_ = false;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace lp_tool

#endif  // LP_TOOL_PROGRESS_H
