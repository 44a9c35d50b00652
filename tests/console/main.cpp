// The console runner: CTest names the program, Wine, the helper and the
// running desktop (see desktop.sh) on the command line.
//
//   console_test --program=EXE --wine=WINE64 --helper=READ_CONSOLE_EXE
//                --desktop=DIR --artifacts=DIR [gtest options]
#include "runner.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string_view>

namespace {

using support::TakeOption;

int Usage(std::string_view problem)
{
    std::cerr << "console_test: " << problem << '\n'
              << "usage: console_test --program=EXE --wine=WINE64 --helper=EXE"
                 " --desktop=DIR --artifacts=DIR [gtest options]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    console::Config& config = console::TheConfig();
    std::string desktop;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string value;
        if (TakeOption(arg, "--program=", value)) {
            config.program = value;
        } else if (TakeOption(arg, "--wine=", value)) {
            config.wine = value;
        } else if (TakeOption(arg, "--helper=", value)) {
            config.helper = value;
        } else if (TakeOption(arg, "--desktop=", value)) {
            desktop = value;
        } else if (TakeOption(arg, "--artifacts=", value)) {
            config.artifacts = value;
        } else {
            return Usage("unknown argument " + std::string(arg));
        }
    }
    if (GTEST_FLAG_GET(list_tests)) {
        return support::RunAllCases("console_test");
    }
    if (config.program.empty() || config.wine.empty() || config.helper.empty() || desktop.empty() ||
        config.artifacts.empty()) {
        return Usage("every option is required");
    }

    // Every Wine process of the prefix must see the display the desktop
    // fixture started: one without it in the same wineserver made later
    // windows unreadable.
    std::string display;
    std::ifstream(desktop + "/display") >> display;
    if (display.empty()) {
        return Usage("no display in " + desktop + "/display: is the desktop fixture up?");
    }
    // NOLINTNEXTLINE(concurrency-mt-unsafe): before any thread exists
    if (::setenv("DISPLAY", display.c_str(), 1) != 0) {
        return Usage("cannot set DISPLAY");
    }

    const std::optional<std::string> version = console::Capture({config.wine, "--version"});
    if (!version) {
        return Usage("cannot run " + config.wine.string() + " --version");
    }
    std::cout << "Wine: " << version->substr(0, version->find('\n')) << ", display " << display
              << '\n';

    // Writing to a program that already ended must fail, not end the runner.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        return Usage("cannot ignore SIGPIPE");
    }
    return support::RunAllCases("console_test");
}
