#include "support.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <sstream>
#include <system_error>
#include <thread>

namespace support {

void Fail(const std::string& what, int error)
{
    throw std::system_error(error, std::generic_category(), what);
}

Fd& Fd::operator=(Fd&& other) noexcept
{
    if (this != &other) {
        Reset();
        fd_ = other.Release();
    }
    return *this;
}

int Fd::Release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::Reset()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Pipe MakePipe(int flags)
{
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC | flags) != 0) {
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
            into.append(buffer.data(), static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN: nothing more yet; 0 or EIO: the writing side is gone.
        return got < 0 && errno == EAGAIN;
    }
}

bool PollUntil(Clock::duration patience, const std::function<bool()>& done,
               Clock::duration interval)
{
    const auto deadline = Clock::now() + patience;
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(interval);
    }
    return true;
}

bool TakeOption(std::string_view arg, std::string_view name, std::string& value)
{
    if (arg.substr(0, name.size()) != name) {
        return false;
    }
    value = arg.substr(name.size());
    return true;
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
    std::ostringstream out;
    out << '"';
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n':
            out << "\\n";
            break;
        case '\r':
            out << "\\r";
            break;
        case '\t':
            out << "\\t";
            break;
        case '\\':
            out << "\\\\";
            break;
        case '"':
            out << "\\\"";
            break;
        default:
            if (byte < 0x20 || byte >= 0x7f) {
                static constexpr std::string_view kHexDigits = "0123456789abcdef";
                out << "\\x" << kHexDigits[byte >> 4U] << kHexDigits[byte & 0xfU];
            } else {
                out << c;
            }
        }
    }
    out << '"';
    return out.str();
}

} // namespace support
