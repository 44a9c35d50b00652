#include "processes.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <sstream>
#include <system_error>
#include <thread>

namespace console {

using namespace std::chrono_literals;

namespace {

[[noreturn]] void Fail(const std::string& what, int error = errno)
{
    throw std::system_error(error, std::generic_category(), what);
}

// Between two looks at a condition; short, since nothing else waits on it.
constexpr auto kPollInterval = 20ms;

} // namespace

Config& TheConfig()
{
    static Config config;
    return config;
}

Fd& Fd::operator=(Fd&& other) noexcept
{
    if (this != &other) {
        Reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void Fd::Reset()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Pipe MakePipe()
{
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        Fail("pipe2");
    }
    Pipe pipe;
    pipe.reader = Fd(ends[0]);
    pipe.writer = Fd(ends[1]);
    return pipe;
}

bool ReadAvailable(const Fd& fd, std::string& into)
{
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer.data(), buffer.size());
        if (got > 0) {
            into.append(buffer.data(), static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 && errno == EAGAIN;
    }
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
    Pipe out = MakePipe();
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
    const Clock::time_point deadline = Clock::now() + patience;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::string DescribeStatus(int wait_status)
{
    if (WIFEXITED(wait_status)) {
        return "exit " + std::to_string(WEXITSTATUS(wait_status));
    }
    if (WIFSIGNALED(wait_status)) {
        return "signal " + std::to_string(WTERMSIG(wait_status));
    }
    return "wait status " + std::to_string(wait_status);
}

std::string Escaped(std::string_view bytes)
{
    static constexpr std::string_view kHexDigits = "0123456789abcdef";
    std::ostringstream out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out << "\\n";
        } else if (c == '\r') {
            out << "\\r";
        } else if (c == '\\') {
            out << "\\\\";
        } else if (byte < 0x20 || byte == 0x7f) {
            out << "\\x" << kHexDigits[byte >> 4U] << kHexDigits[byte & 0xfU];
        } else {
            out << c;
        }
    }
    return out.str();
}

} // namespace console
