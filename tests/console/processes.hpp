// Processes the console tests start and watch: Wine, its helpers, xdotool.
#pragma once

#include "support.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace console {

using support::Clock;
using support::DescribeStatus;
using support::Escaped;
using support::Fd;
using support::MakePipe;
using support::Pipe;
using support::ReadAvailable;

// Generous on purpose: the first window on a fresh prefix takes seconds, and
// a slow machine makes a run slower, never wrong.
inline constexpr Clock::duration kPatience = std::chrono::seconds(60);

// What main() learns from the command line CTest gives the runner.
struct Config
{
    std::filesystem::path program;   // greeting.exe
    std::filesystem::path wine;      // wine64
    std::filesystem::path helper;    // read_console.exe
    std::filesystem::path artifacts; // where failure screenshots go
    std::string wine_version;        // "wine-8.0 (Debian 8.0~repack-4)"
};
Config& TheConfig();

class Process
{
public:
    // Starts argv[0] (found on PATH) with `input`, `output` and `errors` as its
    // descriptors 0, 1 and 2 (-1: /dev/null). With `own_terminal`, it starts
    // a session whose controlling terminal is its standard input.
    Process(const std::vector<std::string>& argv, int input, int output, int errors,
            bool own_terminal = false);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&&) = delete;
    Process& operator=(Process&&) = delete;
    // Kills it if it still runs.
    ~Process();

    // The wait status once it has ended; nullopt if it still runs after the
    // patience.
    std::optional<int> Ended(Clock::duration patience = kPatience);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a command to its end and returns what it wrote to standard output;
// nullopt if it failed or did not end within the patience.
std::optional<std::string> Capture(const std::vector<std::string>& argv,
                                   Clock::duration patience = kPatience);

// Asks `condition` again and again until it holds (true) or the patience
// has passed (false).
bool Eventually(const std::function<bool()>& condition, Clock::duration patience = kPatience);

} // namespace console
