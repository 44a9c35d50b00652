// What the console runners' cases share: the configuration CTest gives on
// the command line, and the wait for a condition.
#pragma once

#include "support.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace console {

using support::Capture;
using support::Child;
using support::Clock;
using support::DescribeStatus;
using support::Escaped;
using support::Fd;
using support::kPatience;
using support::Launch;
using support::MakePipe;
using support::Pipe;
using support::Ran;
using support::ReadAvailable;
using support::Run;

// What main() learns from the command line CTest gives the runner.
struct Config
{
    std::filesystem::path program;   // greeting.exe
    std::filesystem::path wine;      // the loader that runs it
    std::filesystem::path helper;    // read_console.exe
    std::filesystem::path artifacts; // where failure screenshots go
    std::filesystem::path prefix;    // the Wine prefix (WINEPREFIX)
    // The installer cases: the package of the program (greeting-VERSION-
    // windows-ARCH.msi), one of the same program with a higher version, and
    // one of the same program and version for the other Windows processor.
    std::filesystem::path package;
    std::filesystem::path newer_package;
    std::filesystem::path other_package;
};
Config& TheConfig();

// Asks `condition` again and again until it holds (true) or the patience
// has passed (false).
bool Eventually(const std::function<bool()>& condition, Clock::duration patience = kPatience);

} // namespace console
