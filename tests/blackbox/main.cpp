// The black-box runner: CTest names the program to test on the command line.
//
//   greeting_test --program=PATH [--launcher=PATH] [--platform=linux|windows]
//                 [gtest options]
#include "program_under_test.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string_view>

namespace {

using support::TakeOption;

int Usage(std::string_view problem)
{
    std::cerr << "greeting_test: " << problem << '\n'
              << "usage: greeting_test --program=PATH [--launcher=PATH]"
                 " [--platform=linux|windows] [gtest options]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    blackbox::Target& target = blackbox::TheTarget();
    std::string platform = "linux";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string value;
        if (TakeOption(arg, "--program=", value)) {
            target.program = value;
        } else if (TakeOption(arg, "--launcher=", value)) {
            target.launcher = value;
        } else if (TakeOption(arg, "--platform=", value)) {
            platform = value;
        } else {
            return Usage("unknown argument " + std::string(arg));
        }
    }
    if (GTEST_FLAG_GET(list_tests)) {
        return support::RunAllCases("greeting_test"); // CTest's test discovery names no program
    }
    if (target.program.empty()) {
        return Usage("--program is required");
    }
    if (::access(target.program.c_str(), R_OK) != 0) {
        return Usage("cannot read " + target.program.string());
    }
    if (platform != "linux" && platform != "windows") {
        return Usage("unknown platform " + platform);
    }
    target.windows = platform == "windows";

    // Keep 0, 1 and 2 taken (CI may start us without them), so pipes made
    // for the program never land on them.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) {
            if (::open("/dev/null", O_RDWR) != fd) {
                return Usage("cannot open /dev/null");
            }
        }
    }
    // Writing to a program that already ended must fail, not kill the runner.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        return Usage("cannot ignore SIGPIPE");
    }

    return support::RunAllCases("greeting_test");
}
