// The console runner: CTest names the program, Wine, the helper, the state
// folder of the running Wine runtime with its display
// (tests/wine-runtime/wine-runtime.sh up STATE_DIR WINE --display) and the
// installer packages on the command line.
//
//   console_test --program=EXE --wine=WINE --helper=READ_CONSOLE_EXE
//                --desktop=STATE_DIR --artifacts=DIR
//                --package=MSI --newer-package=MSI
//                [--every-path=FILTER:FILTER...] [gtest options]
//
// --every-path: a run that takes one path of the cases (one CTest test
// each) names the filters of all of them, and fails naming every case that
// none selects, so a new case cannot go unrun.
#include "runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

// GoogleTest's pattern: '*' matches any text, '?' one character.
bool Matches(std::string_view pattern, std::string_view name)
{
    size_t p = 0;
    size_t n = 0;
    size_t star = std::string_view::npos; // the last '*' seen, and where it
    size_t resume = 0;                    // started matching in `name`
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// The cases that no filter of `paths` (positive patterns joined by ':')
// selects.
std::vector<std::string> CasesInNoPath(const std::string& paths)
{
    std::vector<std::string> patterns;
    std::istringstream split(paths);
    for (std::string pattern; std::getline(split, pattern, ':');) {
        patterns.push_back(pattern);
    }
    std::vector<std::string> left;
    const testing::UnitTest& all = *testing::UnitTest::GetInstance();
    for (int i = 0; i < all.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *all.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const std::string name = std::string(suite.name()) + "." + suite.GetTestInfo(j)->name();
            if (std::none_of(patterns.begin(), patterns.end(),
                             [&](const std::string& p) { return Matches(p, name); })) {
                left.push_back(name);
            }
        }
    }
    return left;
}

} // namespace

int main(int argc, char** argv)
{
    console::Config& config = console::TheConfig();
    std::string desktop;
    std::string every_path;
    const auto path = [](std::filesystem::path& into) {
        return [&into](const std::string& value) { into = value; };
    };
    const std::vector<support::Option> options{
        {"--program", "EXE", path(config.program), true},
        {"--wine", "WINE", path(config.wine), true},
        {"--helper", "READ_CONSOLE_EXE", path(config.helper), true},
        {"--desktop", "STATE_DIR", [&](const std::string& v) { desktop = v; }, true},
        {"--artifacts", "DIR", path(config.artifacts), true},
        {"--package", "MSI", path(config.package), true},
        {"--newer-package", "MSI", path(config.newer_package), true},
        {"--every-path", "FILTER:FILTER...", [&](const std::string& v) { every_path = v; }},
    };
    return support::RunnerMain("console_test", argc, argv, options, [&]() -> std::string {
        if (!every_path.empty()) {
            const std::vector<std::string> left = CasesInNoPath(every_path);
            for (const std::string& name : left) {
                std::cerr << "console_test: FAIL: no path runs " << name
                          << " (--every-path=" << every_path
                          << "): give it one in tests/console/CMakeLists.txt\n";
            }
            if (!left.empty()) {
                return "a case is in no path";
            }
        }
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
