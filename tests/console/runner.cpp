#include "runner.hpp"

namespace console {

using namespace std::chrono_literals;

Config& TheConfig()
{
    static Config config;
    return config;
}

bool Eventually(const std::function<bool()>& condition, Clock::duration patience)
{
    // A screen changes at a person's pace: 20 ms between looks is plenty.
    return support::PollUntil(patience, condition, 20ms);
}

} // namespace console
