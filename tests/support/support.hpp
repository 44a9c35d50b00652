// What both test runners (the black-box suite and the console tests) need
// to start, feed and watch another process from the outside.
#pragma once

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace support {

using Clock = std::chrono::steady_clock;

// Throws the POSIX error `error` as a std::system_error about `what`.
[[noreturn]] void Fail(const std::string& what, int error = errno);

// An owned file descriptor.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd() { Reset(); }

    [[nodiscard]] int Get() const { return fd_; }
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
    int Release();
    void Reset();

private:
    int fd_ = -1;
};

struct Pipe
{
    Fd reader;
    Fd writer;
};

// A close-on-exec pipe; `flags` adds to pipe2()'s (O_NONBLOCK: both ends).
Pipe MakePipe(int flags = 0);

// Appends whatever the non-blocking `fd` holds now to `into`, without
// waiting for more; false once the writers are gone (end of file, or EIO on
// a terminal whose other side closed).
bool ReadAvailable(const Fd& fd, std::string& into);

// Asks `done` every `interval` until it holds (true) or the patience has
// passed (false). Every wait of the runners goes through here.
bool PollUntil(Clock::duration patience, const std::function<bool()>& done,
               Clock::duration interval = std::chrono::milliseconds(1));

// "--name=value" gives `value` for "--name="; false for any other argument.
bool TakeOption(std::string_view arg, std::string_view name, std::string& value);

// "exit 0", "exit 3", "signal 11": readable in a failure message.
std::string DescribeStatus(int wait_status);

// Bytes as a C string literal, so "\r", "\n" and NUL show in failures.
std::string Escaped(std::string_view bytes);

} // namespace support
