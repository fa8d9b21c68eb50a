// Wall time of one stage, appended to the run's list of stage times when the scope ends.
#ifndef LP_TOOL_STAGE_TIMER_H
#define LP_TOOL_STAGE_TIMER_H

#include <chrono>
#include <string>
#include <vector>

#include "results.h"

namespace lp_tool {

struct StageTimer {
    using Clock = std::chrono::steady_clock;
    std::vector<StageTime>& times;
    std::string name;
    Clock::time_point start = Clock::now();
    ~StageTimer() {
        times.push_back(
            {name, std::chrono::duration<double, std::milli>(Clock::now() - start).count()});
    }
};

}  // namespace lp_tool

#endif  // LP_TOOL_STAGE_TIMER_H
