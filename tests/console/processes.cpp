#include "processes.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace console {

using namespace std::chrono_literals;

namespace {

using support::Fail;

// Between two looks at a condition; short, since nothing else waits on it.
constexpr auto kPollInterval = 20ms;

} // namespace

Config& TheConfig()
{
    static Config config;
    return config;
}

Process::Process(const std::vector<std::string>& argv, int input, int output, int errors,
                 bool own_terminal)
{
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str())); // NOLINT: execv takes char* const[]
    }
    args.push_back(nullptr);
    Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null.Get() < 0) {
        Fail("open /dev/null");
    }
    const std::array<int, 3> wanted{input < 0 ? null.Get() : input,
                                    output < 0 ? null.Get() : output,
                                    errors < 0 ? null.Get() : errors};

    pid_ = ::fork();
    if (pid_ < 0) {
        Fail("fork");
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on.
        if (own_terminal && (::setsid() < 0 || ::ioctl(wanted[0], TIOCSCTTY, 0) != 0)) {
            ::_exit(126);
        }
        for (int fd = 0; fd < 3; ++fd) {
            // dup2 clears FD_CLOEXEC on the copy; a descriptor already in
            // place keeps it, so clear it by hand.
            const int from = wanted.at(static_cast<size_t>(fd));
            if (from == fd ? ::fcntl(fd, F_SETFD, 0) != 0 : ::dup2(from, fd) != fd) {
                ::_exit(126);
            }
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
}

Process::~Process()
{
    if (!status_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::optional<int> Process::Ended(Clock::duration patience)
{
    Eventually(
        [this] {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                status_ = status;
            }
            return status_.has_value();
        },
        patience);
    return status_;
}

std::optional<std::string> Capture(const std::vector<std::string>& argv, Clock::duration patience)
{
    Pipe out = MakePipe(O_NONBLOCK);
    Process process(argv, -1, out.writer.Get(), -1);
    out.writer.Reset();
    std::string text;
    bool open = true;
    const bool ended = Eventually(
        [&] {
            if (open) {
                open = ReadAvailable(out.reader, text);
            }
            return !open;
        },
        patience);
    const std::optional<int> status = process.Ended(ended ? patience : 0s);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        return std::nullopt;
    }
    return text;
}

bool Eventually(const std::function<bool()>& condition, Clock::duration patience)
{
    return support::PollUntil(patience, condition, kPollInterval);
}

} // namespace console
