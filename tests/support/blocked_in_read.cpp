// Whether a process is blocked reading a given file, for checkers that are
// not GoogleTest runners (the desktop test): one look, as the black-box
// runner takes it (support::ReadingOf).
//
//   blocked_in_read PID FILE
//
// Exit 0 if some thread of PID is blocked in a read of the object FILE names
// (a terminal, a pipe: /proc/PID/fd/0 names the process's standard input);
// 1 if not, saying what its threads are doing; 2 on a usage error or if PID
// cannot be looked at.
#include "support.hpp"

#include <sys/stat.h>

#include <charconv>
#include <exception>
#include <iostream>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: blocked_in_read PID FILE\n";
        return 2;
    }
    const std::string_view pid_text = argv[1];
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(pid_text.data(), pid_text.end(), pid);
    struct stat object
    {
    };
    if (error != std::errc() || end != pid_text.end() || pid <= 0 ||
        ::stat(argv[2], &object) != 0) {
        std::cerr << "blocked_in_read: no process " << pid_text << " or no file " << argv[2]
                  << '\n';
        return 2;
    }
    try {
        const support::Reading reading = support::ReadingOf(pid, object);
        if (reading.input) {
            return 0;
        }
        std::cout << reading.seen << '\n';
        return 1;
    } catch (const std::exception& failure) {
        std::cerr << "blocked_in_read: " << failure.what() << '\n';
        return 2;
    }
}
