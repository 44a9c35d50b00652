// The console window of a running Windows program, read through the helper
// (read_console.exe watch), which reports every change of its screen.
#pragma once

#include "runner.hpp"
#include "screen.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace console {

class ConsoleWatch
{
public:
    explicit ConsoleWatch(const std::string& program_name);

    // Waits until the helper has read the console once; false if it could
    // not within the patience.
    bool Attached(Clock::duration patience = kPatience);
    // Waits until the screen is `wanted`; false if the program ended first
    // or the patience passed.
    bool Shows(const Screen& wanted, Clock::duration patience = kPatience);
    // The same, for a screen that `wanted` accepts.
    bool Shows(const std::function<bool(const Screen&)>& wanted,
               Clock::duration patience = kPatience);
    // Waits until the helper saw the program end; false if it still runs.
    bool SawEnd(Clock::duration patience = kPatience);

    // The latest screen seen; once the helper saw the end, the screen the
    // program left as it ended. Empty before the first screen.
    [[nodiscard]] Screen Current() const;

    // The latest screen seen, and every screen seen, for failure messages.
    [[nodiscard]] std::string Latest() const;
    [[nodiscard]] std::string History() const;

private:
    void Take(); // parses what the helper wrote since the last look

    Pipe pipe_;
    std::unique_ptr<Child> helper_;
    std::string pending_;
    std::vector<Screen> seen_;
    std::string end_; // "ended" or "deadline" once the helper has finished
};

} // namespace console
