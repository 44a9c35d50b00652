#include "program_under_test.hpp"

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace blackbox {
namespace {

namespace fs = std::filesystem;
using support::Child;
using support::Fail;
using support::Launch;
using support::MakePipe;
using support::Pipe;
using support::PollUntil;
using support::ReadAvailable;

// Every case's folder lives in one folder of this runner's own, removed when
// the runner ends: normally, or stopped by a signal (Ctrl+C, CTest stopping
// it, a shard whose parent is gone). Then the handler removes it with calls
// that are safe there, and the runner dies of the signal as it would have.
std::array<char, 4096> scratch_root{}; // written once, before the handler is set

extern "C" void RemoveScratchRootAndDie(int signal_number)
{
    const pid_t remover = ::fork();
    if (remover == 0) {
        ::execl("/bin/rm", "rm", "-rf", "--", scratch_root.data(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (remover > 0) {
        int status = 0;
        while (::waitpid(remover, &status, 0) < 0 && errno == EINTR) {
        }
    }
    (void)::raise(signal_number); // the handler was reset to the default (SA_RESETHAND)
}

const fs::path& ScratchRoot()
{
    static const fs::path kRoot = [] {
        const char* tmp = std::getenv("TMPDIR"); // NOLINT(concurrency-mt-unsafe): one thread
        std::string pattern = (tmp != nullptr && *tmp != '\0' ? fs::path(tmp) : fs::path("/tmp")) /
                              "greeting-test-XXXXXX";
        if (pattern.size() >= scratch_root.size()) {
            Fail("a scratch folder name this long: " + pattern, ENAMETOOLONG);
        }
        if (::mkdtemp(pattern.data()) == nullptr) {
            Fail("mkdtemp " + pattern);
        }
        std::copy(pattern.begin(), pattern.end(), scratch_root.begin());
        if (std::atexit([] {
                std::error_code ignored;
                fs::remove_all(scratch_root.data(), ignored);
            }) != 0) {
            Fail("atexit", 0);
        }
        struct sigaction action = {};
        action.sa_handler = RemoveScratchRootAndDie;
        action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
        sigemptyset(&action.sa_mask);
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction previous = {};
            // A signal ignored by whoever started the runner stays ignored.
            if (::sigaction(signal_number, nullptr, &previous) == 0 &&
                previous.sa_handler != SIG_IGN) {
                ::sigaction(signal_number, &action, nullptr);
            }
        }
        return fs::path(pattern);
    }();
    return kRoot;
}

fs::path MakeScratchDir()
{
    std::string pattern = (ScratchRoot() / "case-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        Fail("mkdtemp " + pattern);
    }
    return pattern;
}

void SetNonBlocking(const Fd& fd)
{
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        Fail("fcntl O_NONBLOCK");
    }
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A clean environment: a fixed PATH, the variables a launcher or the
// sanitizers need, and nothing else of the caller's.
std::vector<std::string> CleanEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin"};
    static constexpr std::array<std::string_view, 8> kPassed{
        "HOME=",     "WINEPREFIX=",   "WINEDEBUG=",     "WINEDLLOVERRIDES=",
        "WINEARCH=", "ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS="};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        for (const auto prefix : kPassed) {
            if (variable.substr(0, prefix.size()) == prefix) {
                env.emplace_back(variable);
            }
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

struct Terminal
{
    Fd master;
    Fd slave;
    fs::path slave_path;
};

Terminal OpenTerminal()
{
    Terminal terminal;
    terminal.master = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal.master.IsOpen() || ::grantpt(terminal.master.Get()) != 0 ||
        ::unlockpt(terminal.master.Get()) != 0) {
        Fail("posix_openpt");
    }
    std::array<char, 128> name{};
    if (::ptsname_r(terminal.master.Get(), name.data(), name.size()) != 0) {
        Fail("ptsname_r");
    }
    terminal.slave_path = name.data();
    terminal.slave = Fd(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal.slave.IsOpen()) {
        Fail("open " + terminal.slave_path.string());
    }
    return terminal;
}

bool SameObject(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The numbers /proc shows for read() and readv(). They come from the system
// call table the process calls through, which its executable's machine
// decides: a 32-bit x86 process (32-bit Wine) on an x86-64 kernel uses the
// i386 table, whatever the runner itself was built for. A program under
// qemu's user-mode emulation is seen as qemu, a program of this machine.
struct ReadCalls
{
    long read;
    long readv;
};

struct Machine
{
    unsigned elf_class;
    unsigned machine;

    bool operator==(const Machine& other) const = default;
};

// The ELF class and machine of an executable; nullopt when it cannot be
// read (the process is gone).
std::optional<Machine> MachineOf(const fs::path& exe)
{
    std::array<char, EI_NIDENT + 4> header{}; // e_ident, e_type, e_machine
    std::ifstream in(exe, std::ios::binary);
    if (!in.read(header.data(), header.size())) {
        return std::nullopt;
    }
    const auto byte = [&header](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(header.at(at)));
    };
    return Machine{byte(EI_CLASS), byte(EI_NIDENT + 2) | (byte(EI_NIDENT + 3) << 8U)};
}

// The runner's own table is the one it was built with; the i386 one
// (arch/x86/entry/syscalls/syscall_32.tbl) is known for 32-bit Wine on an
// x86-64 kernel. Any other machine is an error, never a guess.
std::optional<ReadCalls> ReadCallsOf(const fs::path& exe)
{
    static const std::optional<Machine> kOwn = MachineOf("/proc/self/exe");
    const std::optional<Machine> machine = MachineOf(exe);
    if (!machine) {
        return std::nullopt;
    }
    if (kOwn && *machine == *kOwn) {
        return ReadCalls{SYS_read, SYS_readv};
    }
    if (*machine == Machine{ELFCLASS32, EM_386}) {
        return ReadCalls{3, 145};
    }
    throw std::runtime_error("cannot tell the read system calls of " + exe.string() +
                             " (ELF class " + std::to_string(machine->elf_class) + ", machine " +
                             std::to_string(machine->machine) + ")");
}

} // namespace

Target& TheTarget()
{
    static Target target;
    return target;
}

support::Clock::duration Patience()
{
    return TheTarget().patience;
}

RunningProgram::RunningProgram(const Setup& setup) : setup_(setup), dir_(MakeScratchDir())
{
    const Target& target = TheTarget();
    std::vector<std::string> argv = target.launcher;
    argv.push_back(target.program.string());
    argv.insert(argv.end(), setup.args.begin(), setup.args.end());
    Launch launch(argv);
    launch.Environment(CleanEnvironment(setup.env)).Directory(dir_);
    if (target.windows && !target.launcher.empty()) {
        launch.FixedAddresses(); // Wine: see support.hpp
    }

    const bool terminal_wanted = setup.input == Input::Terminal || setup.output == Output::Terminal;
    Terminal terminal;
    if (terminal_wanted) {
        if (setup.input != Input::Terminal || setup.output != Output::Terminal) {
            throw std::invalid_argument("a terminal is both the input and the output");
        }
        terminal = OpenTerminal();
        // Opened in a session of its own, so it becomes the controlling terminal.
        launch.NewSession().Open(0, terminal.slave_path, O_RDWR).Dup(0, 1);
    }

    Fd child_input;
    switch (setup.input) {
    case Input::Pipe: {
        Pipe pipe = MakePipe();
        launch.Dup(pipe.reader.Get(), 0);
        child_input = std::move(pipe.reader);
        input_probe_ = Fd(::fcntl(pipe.writer.Get(), F_DUPFD_CLOEXEC, 3));
        input_ = std::move(pipe.writer);
        break;
    }
    case Input::EmptyFile:
        std::ofstream(dir_ / "empty").close();
        launch.Open(0, dir_ / "empty", O_RDONLY);
        break;
    case Input::DevNull:
        launch.Open(0, "/dev/null", O_RDONLY);
        break;
    case Input::Closed:
        launch.Close(0);
        break;
    case Input::Terminal:
        input_ = std::move(terminal.master);
        input_probe_ = std::move(terminal.slave);
        break;
    }

    Fd child_output;
    switch (setup.output) {
    case Output::Pipe: {
        Pipe pipe = MakePipe();
        launch.Dup(pipe.writer.Get(), 1);
        child_output = std::move(pipe.writer);
        SetNonBlocking(pipe.reader);
        output_ = std::move(pipe.reader);
        break;
    }
    case Output::ReaderGone: {
        Pipe pipe = MakePipe();
        launch.Dup(pipe.writer.Get(), 1);
        child_output = std::move(pipe.writer);
        break; // the reader closes here
    }
    case Output::File:
        launch.Open(1, dir_ / "stdout", O_WRONLY | O_CREAT | O_TRUNC);
        break;
    case Output::DevFull:
        launch.Open(1, "/dev/full", O_WRONLY);
        break;
    case Output::Closed:
        launch.Close(1);
        break;
    case Output::Terminal:
        output_ = Fd(::fcntl(input_.Get(), F_DUPFD_CLOEXEC, 3));
        SetNonBlocking(output_);
        break;
    }
    // Standard error always goes to a file: nothing may appear there, and a
    // file never makes the test wait for a writer that a launcher's helper
    // processes might keep open.
    launch.Open(2, dir_ / "stderr", O_WRONLY | O_CREAT | O_TRUNC);

    child_ = std::make_unique<Child>(launch);
    // child_input and child_output close here: the program holds its own ends.
}

RunningProgram::~RunningProgram()
{
    child_.reset(); // a program a failed case left waiting is killed first
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

void RunningProgram::Type(std::string_view bytes)
{
    if (!input_.IsOpen()) {
        throw std::logic_error("this program's input cannot be typed into");
    }
    while (!bytes.empty()) {
        const ssize_t put = ::write(input_.Get(), bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            // The program ended and closed its end; what it read is all it wanted.
            ASSERT_EQ(errno, EPIPE) << std::generic_category().message(errno);
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

void RunningProgram::EndInput()
{
    if (setup_.input != Input::Pipe) {
        throw std::logic_error("only a pipe's input is ended by closing it");
    }
    input_.Reset();
    input_probe_.Reset();
}

int RunningProgram::PendingInput() const
{
    int pending = 0;
    if (::ioctl(input_probe_.Get(), FIONREAD, &pending) != 0) {
        Fail("FIONREAD");
    }
    return pending;
}

// Some thread of the program sits in read() on a descriptor that is our
// input object. /proc shows a thread's system call only while it is
// blocked in it, never while it runs, so a match cannot be a stale sight of
// a read that is already returning.
std::string RunningProgram::NotReadingInput() const
{
    struct stat input
    {
    };
    if (::fstat(input_probe_.Get(), &input) != 0) {
        Fail("fstat");
    }
    const fs::path proc = fs::path("/proc") / std::to_string(child_->Pid());
    const auto calls = ReadCallsOf(proc / "exe");
    if (!calls) {
        return "its executable could not be read";
    }
    std::string seen;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(proc / "task", error)) {
        std::ifstream syscall_file(task.path() / "syscall");
        std::string number;
        std::string fd_hex;
        syscall_file >> number >> fd_hex;
        seen += "; thread " + task.path().filename().string();
        const long call = std::strtol(number.c_str(), nullptr, 10);
        if (number.empty() || number == "running" || number == "-1" ||
            (call != calls->read && call != calls->readv)) {
            seen += number == "running" ? " running" : " in system call " + number;
            continue;
        }
        const std::string fd = std::to_string(std::strtol(fd_hex.c_str(), nullptr, 16));
        struct stat object
        {
        };
        if (::stat((proc / "fd" / fd).c_str(), &object) == 0 && SameObject(object, input)) {
            return {};
        }
        std::error_code link_error;
        const fs::path target = fs::read_symlink(proc / "fd" / fd, link_error);
        seen += " blocked in a read of fd " + fd + " (" + target.string() +
                "), which is not its standard input";
    }
    return seen.empty() ? "no thread of it could be seen" : seen.substr(2);
}

testing::AssertionResult RunningProgram::WaitsForInput(Clock::duration patience)
{
    if (setup_.input != Input::Pipe && setup_.input != Input::Terminal) {
        throw std::logic_error("waiting is observed on a pipe or a terminal");
    }
    if (!input_probe_.IsOpen()) {
        throw std::logic_error("input already ended");
    }
    testing::Test::RecordProperty("checks_waiting", "yes");
    // Input taken first, then the blocked read: in this order the read seen
    // is one that began after everything typed was consumed.
    bool running = true;
    std::string seen;
    const bool settled = PollUntil(patience, [&] {
        running = child_->Running();
        if (!running) {
            return true;
        }
        const int pending = PendingInput();
        seen = pending != 0 ? std::to_string(pending) + " byte(s) typed still unread"
                            : NotReadingInput();
        return seen.empty();
    });
    if (!running) {
        return testing::AssertionFailure()
               << "it ended (" << DescribeStatus(*child_->Ended(Clock::duration::zero()))
               << ") without waiting for input";
    }
    if (!settled) {
        return testing::AssertionFailure()
               << "it still ran after "
               << std::chrono::duration_cast<std::chrono::seconds>(patience).count()
               << " s, not waiting for input: " << seen;
    }
    return testing::AssertionSuccess();
}

std::optional<int> RunningProgram::Ended(Clock::duration patience)
{
    return child_->Ended(patience);
}

std::string RunningProgram::Output()
{
    switch (setup_.output) {
    case Output::Pipe:
    case Output::Terminal:
        ReadAvailable(output_, output_seen_);
        return output_seen_;
    case Output::File:
        return ReadFile(dir_ / "stdout");
    case Output::ReaderGone:
    case Output::DevFull:
    case Output::Closed:
        return {};
    }
    return {};
}

bool RunningProgram::OutputReaches(std::size_t size, Clock::duration patience)
{
    return PollUntil(patience, [this, size] { return Output().size() >= size; });
}

std::string RunningProgram::Errors() const
{
    return ReadFile(dir_ / "stderr");
}

std::optional<long> RunningProgram::PeakResidentKiB() const
{
    std::ifstream status(fs::path("/proc") / std::to_string(child_->Pid()) / "status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return std::nullopt; // ended (a zombie has no VmHWM line), or never started
}

} // namespace blackbox
