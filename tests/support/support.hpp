// What both test runners (the black-box suite and the console tests) need
// to start, feed and watch another process from the outside.
#pragma once

#include "test_facts.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

using Clock = std::chrono::steady_clock;

// How long any wait for an outcome lasts before it counts as a failure
// (tests/Facts.cmake says why it is generous).
inline constexpr Clock::duration kPatience = std::chrono::seconds(facts::kPatienceSeconds);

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

void SetNonBlocking(const Fd& fd);

// A pseudo-terminal: the test's side (master) and the program's (slave,
// also named by its path), both close-on-exec and neither the runner's
// controlling terminal.
struct Terminal
{
    Fd master;
    Fd slave;
    std::filesystem::path slave_path;
};
Terminal OpenTerminal();

// What the threads of a process are doing, as far as reading goes.
struct Reading
{
    bool input = false;   // some thread is blocked in a read of the input
    bool another = false; // some thread is blocked in a read of something else
    std::string seen;     // what its threads are doing, for a failure message
};

// Looks at process `pid` once: whether some thread of it is blocked in a
// read (read or readv) of a descriptor that refers to `input`. /proc shows
// a thread's system call only while it is blocked in it, never while it
// runs, so a match cannot be a stale sight of a read that is already
// returning. The system call numbers come from the process's executable: a
// 32-bit x86 process (32-bit Wine) on an x86-64 kernel uses the i386 table.
// A machine not known here is an error, never a guess.
Reading ReadingOf(pid_t pid, const struct stat& input);

// Appends whatever the non-blocking `fd` holds now to `into`, without
// waiting for more; false once the writers are gone (end of file, or EIO on
// a terminal whose other side closed).
bool ReadAvailable(const Fd& fd, std::string& into);

// Asks `done` every `interval` until it holds (true) or the patience has
// passed (false). Every wait of the runners goes through here.
bool PollUntil(Clock::duration patience, const std::function<bool()>& done,
               Clock::duration interval = std::chrono::milliseconds(1));

// How a child process starts: its command (argv[0] a path, or a name looked
// up on PATH), its environment and folder, and its descriptors 0, 1 and 2,
// set up in the order given; the runner's other descriptors are all
// close-on-exec. It starts with the platform's default signal handling and
// an empty signal mask, as from a shell, whatever the runner ignores.
class Launch
{
public:
    explicit Launch(std::vector<std::string> argv) : argv_(std::move(argv)) {}

    // NAME=value entries that replace the runner's environment.
    Launch& Environment(std::vector<std::string> entries);
    Launch& Directory(std::filesystem::path directory);
    // A session of its own: the terminal it then opens (Open) becomes its
    // controlling terminal.
    Launch& NewSession();
    Launch& Dup(int from, int to);
    Launch& Open(int fd, std::filesystem::path path, int flags);
    Launch& Close(int fd);
    // Descriptors 0, 1 and 2 on /dev/null.
    Launch& Quiet();
    // Without the kernel's address-space randomization, as `setarch -R`
    // (personality ADDR_NO_RANDOMIZE), for it and every process it starts.
    // Wine needs it here: Debian's Wine 8.0 has no preloader to reserve the
    // fixed address of its shared user data (0x7ffe0000) before anything
    // else is mapped, and the kernel puts the loader's heap (brk) anywhere
    // in the 1 GiB above the loader (0x7d000000): about one start in 8,000
    // it lands on that address, and Wine ends with status 1 before the
    // program starts, silently under WINEDEBUG=-all (WINEDEBUG=err+all
    // shows "failed to map the shared user data: c0000018"). Without
    // randomization the heap starts right behind the loader, 48 MiB below.
    Launch& FixedAddresses();

private:
    friend class Child;
    struct Action
    {
        enum class Kind
        {
            Dup,
            Open,
            Close
        } kind;
        int fd;
        int from;
        std::filesystem::path path;
        int flags;
    };

    std::vector<std::string> argv_;
    std::optional<std::vector<std::string>> environment_;
    std::filesystem::path directory_;
    bool new_session_ = false;
    bool fixed_addresses_ = false;
    std::vector<Action> actions_;
};

// A started child process. It never outlives its owner: one that still
// runs is killed and reaped on destruction.
class Child
{
public:
    explicit Child(const Launch& launch);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&&) = delete;
    Child& operator=(Child&&) = delete;
    ~Child();

    [[nodiscard]] pid_t Pid() const { return pid_; }
    // False once it has ended (its status is then known).
    bool Running();
    // The wait status once it has ended; nullopt if it still runs after
    // the patience.
    std::optional<int> Ended(Clock::duration patience = kPatience);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// How a command ended and what it wrote. `status` is its wait status, or
// nullopt if it could not start or still ran after the patience.
struct Ran
{
    std::optional<int> status;
    std::string out;
    std::string err;

    [[nodiscard]] bool Exited(int code) const;
    // "exit 1, standard output: ..., standard error: ..." for failure messages.
    [[nodiscard]] std::string Describe() const;
};

// Runs a command to its end with nothing on its standard input. Most
// commands the runners run are Wine's, so every one starts without address
// randomization (Launch::FixedAddresses).
Ran Run(const std::vector<std::string>& argv, Clock::duration patience = kPatience);

// What a command wrote to standard output, if it exited 0 within the
// patience; nullopt otherwise.
std::optional<std::string> Capture(const std::vector<std::string>& argv,
                                   Clock::duration patience = kPatience);

// One "--name=value" option of a runner's command line.
struct Option
{
    std::string name;        // "--program"
    std::string placeholder; // "PATH", for the usage line
    std::function<void(const std::string&)> take;
    bool required = false; // except when GoogleTest only lists the cases
    bool repeats = false;  // each occurrence is taken, in order
};

// The whole main() of a test runner: GoogleTest takes its own flags, then
// `options` take the rest (an unknown or missing one is a usage error, exit
// 2). `prepare` then checks what the options said and readies the run; a
// non-empty answer is a usage error too. Descriptors 0, 1 and 2 are kept
// taken (so pipes made for a program never land on them) and SIGPIPE is
// ignored (writing to a program that ended fails instead of ending the
// runner). Then every case runs (see RunAllCases).
int RunnerMain(std::string_view runner, int argc, char** argv, const std::vector<Option>& options,
               const std::function<std::string()>& prepare);

// RUN_ALL_TESTS(), with the rules that keep a green run honest wherever a
// runner is used, each one failing the run with a message saying why:
// - a run (or a listing, as CTest's discovery makes) that selects no case;
// - a DISABLED_ case anywhere in the runner, which CTest would show as "Not
//   Run" in a green leg;
// - a skipped case, which CTest would count as passed when the whole run is
//   one test. Cases that cannot hold somewhere leave by a filter instead.
int RunAllCases(std::string_view runner);

// "exit 0", "exit 3", "signal 11": readable in a failure message.
std::string DescribeStatus(int wait_status);

// Bytes as a C string literal, so "\r", "\n" and NUL show in failures.
std::string Escaped(std::string_view bytes);

} // namespace support
