// The console runner: CTest names the program, Wine, the helper and the
// running Wine runtime with its display (tests/wine-runtime/) on the command
// line.
#include "runner.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    console::Config& config = console::TheConfig();
    std::string desktop;
    const auto path = [](std::filesystem::path& into) {
        return [&into](const std::string& value) { into = value; };
    };
    const std::vector<support::Option> options{
        {"--program", "EXE", path(config.program), true},
        {"--wine", "WINE64", path(config.wine), true},
        {"--helper", "READ_CONSOLE_EXE", path(config.helper), true},
        {"--desktop", "DIR", [&](const std::string& v) { desktop = v; }, true},
        {"--artifacts", "DIR", path(config.artifacts), true},
    };
    return support::RunnerMain("console_test", argc, argv, options, [&]() -> std::string {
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
