// The black-box runner: CTest names the program to test on the command line,
// what runs it here when this machine cannot (one word of that command per
// --launcher, e.g. --launcher=qemu-arm-static --launcher=-cpu
// --launcher=arm1176), and the folder the cases' folders go in. A run
// against a control program names it (--control), and its patience may be
// shortened: the cases fail either way, and the runner records why.
#include "program_under_test.hpp"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <map>
#include <string>

int main(int argc, char** argv)
{
    blackbox::Target& target = blackbox::TheTarget();
    std::string platform = "linux";
    std::string patience;
    std::string control = "none";
    const std::vector<support::Option> options{
        {"--program", "PATH", [&](const std::string& v) { target.program = v; }, true},
        {"--scratch", "DIR", [&](const std::string& v) { target.scratch = v; }, true},
        {"--launcher", "WORD", [&](const std::string& v) { target.launcher.push_back(v); }, false,
         true},
        {"--platform", "linux|windows", [&](const std::string& v) { platform = v; }},
        {"--control", "ends|reads_elsewhere", [&](const std::string& v) { control = v; }},
        {"--patience", "SECONDS", [&](const std::string& v) { patience = v; }},
    };
    return support::RunnerMain("greeting_test", argc, argv, options, [&]() -> std::string {
        if (::access(target.program.c_str(), R_OK) != 0) {
            return "cannot read " + target.program.string();
        }
        // The program runs in a folder of its own.
        target.program = std::filesystem::absolute(target.program);
        target.scratch = std::filesystem::absolute(target.scratch);
        if (platform != "linux" && platform != "windows") {
            return "unknown platform " + platform;
        }
        target.windows = platform == "windows";
        const std::map<std::string, blackbox::Control> controls{
            {"none", blackbox::Control::None},
            {"ends", blackbox::Control::Ends},
            {"reads_elsewhere", blackbox::Control::ReadsElsewhere}};
        if (!controls.contains(control)) {
            return "unknown control " + control;
        }
        target.control = controls.at(control);
        if (!patience.empty()) {
            int seconds = 0;
            const auto [end, error] =
                std::from_chars(patience.data(), patience.data() + patience.size(), seconds);
            if (error != std::errc() || end != patience.data() + patience.size() || seconds <= 0) {
                return "--patience takes a whole number of seconds";
            }
            target.patience = std::chrono::seconds(seconds);
        }
        return {};
    });
}
