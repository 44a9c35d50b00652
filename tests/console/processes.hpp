// Processes the console tests start and watch: Wine, its helpers, xdotool.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

using Clock = std::chrono::steady_clock;

// Generous on purpose: the first window on a fresh prefix takes seconds, and
// a slow machine makes a run slower, never wrong.
inline constexpr Clock::duration kPatience = std::chrono::seconds(60);

// What main() learns from the command line CTest gives the runner.
struct Config
{
    std::filesystem::path program;   // greeting.exe
    std::filesystem::path wine;      // wine64
    std::filesystem::path helper;    // read_console.exe
    std::filesystem::path artifacts; // where failure screenshots go
    std::string wine_version;        // "wine-8.0 (Debian 8.0~repack-4)"
};
Config& TheConfig();

// An owned file descriptor.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept;
    ~Fd() { Reset(); }

    [[nodiscard]] int Get() const { return fd_; }
    void Reset();

private:
    int fd_ = -1;
};

struct Pipe
{
    Fd reader;
    Fd writer;
};
Pipe MakePipe();

// Reads whatever `fd` (non-blocking) holds now and appends it to `into`;
// false once the writers are gone (end of file, or EIO on a terminal).
bool ReadAvailable(const Fd& fd, std::string& into);

class Process
{
public:
    // Starts argv[0] (found on PATH) with `input`, `output` and `errors` as its
    // descriptors 0, 1 and 2 (-1: /dev/null). With `own_terminal`, it starts
    // a session whose controlling terminal is its standard input.
    Process(const std::vector<std::string>& argv, int input, int output, int errors,
            bool own_terminal = false);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&&) = delete;
    Process& operator=(Process&&) = delete;
    // Kills it if it still runs.
    ~Process();

    // The wait status once it has ended; nullopt if it still runs after the
    // patience.
    std::optional<int> Ended(Clock::duration patience = kPatience);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a command to its end and returns what it wrote to standard output;
// nullopt if it failed or did not end within the patience.
std::optional<std::string> Capture(const std::vector<std::string>& argv,
                                   Clock::duration patience = kPatience);

// Asks `condition` again and again until it holds (true) or the patience
// has passed (false).
bool Eventually(const std::function<bool()>& condition, Clock::duration patience = kPatience);

// "exit 0", "exit 3", "signal 9": readable in a failure message.
std::string DescribeStatus(int wait_status);

// Bytes as a C string literal body, so "\r", "\n" and escapes show.
std::string Escaped(std::string_view bytes);

} // namespace console
