#include "app/control/ShutdownJoin.h"

std::vector<std::string> joinAllWithin(const std::vector<JoinStep>& steps, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    std::vector<std::string> stuck;
    for (const JoinStep& step : steps) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() < 0)
            remaining = std::chrono::milliseconds(0);
        if (!step.join || !step.join(remaining))
            stuck.push_back(step.name);
    }
    return stuck;
}
