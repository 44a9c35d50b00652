// The console runners' main (console_test, installer_test): CTest names the
// program, Wine, the helper, the state folder of the running Wine runtime
// with its display (tests/wine-runtime/wine-runtime.sh up STATE_DIR WINE
// --display), where failure screenshots go, and the installer cases'
// packages on the command line.
//
//   console_test|installer_test --program=EXE --wine=WINE --helper=READ_CONSOLE_EXE
//       --desktop=STATE_DIR --artifacts=DIR
//       [--package=MSI --newer-package=MSI --other-package=MSI] [gtest options]
#include "runner.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

int main(int argc, char** argv)
{
    console::Config& config = console::TheConfig();
    std::string desktop;
    const auto path = [](std::filesystem::path& into) {
        return [&into](const std::string& value) { into = value; };
    };
    const std::vector<support::Option> options{
        {"--program", "EXE", path(config.program), true},
        {"--wine", "WINE", path(config.wine), true},
        {"--helper", "READ_CONSOLE_EXE", path(config.helper), true},
        {"--desktop", "STATE_DIR", [&](const std::string& v) { desktop = v; }, true},
        {"--artifacts", "DIR", path(config.artifacts), true},
        {"--package", "MSI", path(config.package)},
        {"--newer-package", "MSI", path(config.newer_package)},
        {"--other-package", "MSI", path(config.other_package)},
    };
    const std::string runner = std::filesystem::path(argv[0]).filename().string();
    return support::RunnerMain(runner, argc, argv, options, [&]() -> std::string {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): before any thread exists
        const char* prefix = std::getenv("WINEPREFIX");
        config.prefix = prefix != nullptr ? prefix : "";

        // Every Wine process of the prefix must see the display the runtime
        // started: one without it in the same wineserver made later windows
        // unreadable.
        std::string display;
        std::ifstream(desktop + "/display") >> display;
        if (display.empty()) {
            return "no display in " + desktop + "/display: is the Wine runtime up?";
        }
        // NOLINTNEXTLINE(concurrency-mt-unsafe): before any thread exists
        if (::setenv("DISPLAY", display.c_str(), 1) != 0) {
            return "cannot set DISPLAY";
        }
        const std::optional<std::string> version = console::Capture({config.wine, "--version"});
        if (!version) {
            return "cannot run " + config.wine.string() + " --version";
        }
        std::cout << "Wine: " << version->substr(0, version->find('\n')) << ", display " << display
                  << '\n';
        return {};
    });
}
