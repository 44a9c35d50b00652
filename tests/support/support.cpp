/*
 * Starts processes, captures what they write, looks at whether they are blocked in a read, and
 * wraps a GoogleTest run in stricter rules. A Launch collects settings and descriptor actions;
 * constructing a Child from it performs the spawn, and the Child then owns the process until it is
 * reaped. Run joins these with two pipes, draining them through ReadAvailable under PollUntil
 * before it asks for the status. ReadingOf works from /proc alone, so the process it looks at need
 * not be a Child. RunnerMain parses options and prepares the process before RunAllCases runs the
 * tests. Failed system calls mostly surface as std::system_error through Fail.
 */
#include "support.hpp"

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/personality.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace support {
namespace {

// For the posix_spawn family, which returns the error number itself instead of setting errno; the
// result therefore doubles as the code to throw.
void Check(int result, const std::string& what)
{
    if (result != 0) {
        Fail(what, result);
    }
}

// The pointers refer into the strings' own buffers, so the vector passed in must outlive the
// result and stay unmodified. The closing null is the terminator exec expects; an empty input
// gives just that null.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// A posix_spawn object, initialized and destroyed with its owner.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject
{
public:
    // If Init fails the constructor throws, so the destructor does not run and Destroy is never
    // applied to an uninitialized object.
    SpawnObject() { Check(Init(&object_), "posix_spawn set-up"); }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
    SpawnObject(SpawnObject&&) = delete;
    SpawnObject& operator=(SpawnObject&&) = delete;
    ~SpawnObject() { Destroy(&object_); }
    T* Get() { return &object_; }

private:
    T object_{};
};

using SpawnActions = SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                 ::posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

// The numbers /proc shows for read() and readv().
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
std::optional<Machine> MachineOf(const std::filesystem::path& exe)
{
    // EI_NIDENT is 16, so 20 bytes are read: e_type sits at offsets 16 and 17, e_machine at 18 and
    // 19. A shorter file counts as unreadable.
    std::array<char, EI_NIDENT + 4> header{}; // e_ident, e_type, e_machine
    std::ifstream in(exe, std::ios::binary);
    if (!in.read(header.data(), header.size())) {
        return std::nullopt;
    }
    const auto byte = [&header](std::size_t at) {
        // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended into a
        // huge value.
        return static_cast<unsigned>(static_cast<unsigned char>(header.at(at)));
    };
    // The low byte comes first: bytes 3e 00 at offsets 18 and 19 give 0x3e, which is 62, x86-64.
    return Machine{byte(EI_CLASS), byte(EI_NIDENT + 2) | (byte(EI_NIDENT + 3) << 8U)};
}

// The table a process calls through is its executable's machine's: the
// runner's own table is the one it was built with, and the i386 one
// (arch/x86/entry/syscalls/syscall_32.tbl) is known for 32-bit Wine on an
// x86-64 kernel. A program under qemu's user-mode emulation is seen as
// qemu, a program of this machine.
std::optional<ReadCalls> ReadCallsOf(const std::filesystem::path& exe)
{
    // Read once, on the first call, since the runner's own executable does not change while it
    // runs.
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
    // Thrown rather than returned as nullopt, which means the executable could not be read. System
    // call numbers differ between machines, so a guess could take some other call for a read.
    throw std::runtime_error("cannot tell the read system calls of " + exe.string() +
                             " (ELF class " + std::to_string(machine->elf_class) + ", machine " +
                             std::to_string(machine->machine) + ")");
}

// Device and inode together identify an object whatever path or descriptor led to it; an inode
// number alone is unique only within one device.
bool SameObject(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void Fail(const std::string& what, int error)
{
    throw std::system_error(error, std::generic_category(), what);
}

Fd& Fd::operator=(Fd&& other) noexcept
{
    // Without this test a self-move would close the descriptor in Reset and then take back -1 from
    // Release.
    if (this != &other) {
        Reset();
        fd_ = other.Release();
    }
    return *this;
}

// Hands the descriptor over without closing it; the caller must close it from then on.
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
        // Marks the object empty, so a second Reset does not close a number that may since have
        // been given to another file.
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

void SetNonBlocking(const Fd& fd)
{
    // The current flags are fetched first because F_SETFL replaces the whole set. The flag belongs
    // to the open file description, so descriptors dup'ed from this one become non-blocking as
    // well.
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        Fail("fcntl O_NONBLOCK");
    }
}

Terminal OpenTerminal()
{
    Terminal terminal;
    // O_NOCTTY keeps the terminal from becoming the caller's controlling terminal. grantpt and
    // unlockpt have to succeed before the slave side can be opened below.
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

// Takes a single snapshot, thread by thread: input is set if a thread is blocked reading the given
// object, another if one is blocked reading something else, and both can be set at once. seen
// gathers a phrase for each thread, for use in messages.
Reading ReadingOf(pid_t pid, const struct stat& input)
{
    namespace fs = std::filesystem;
    Reading reading;
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    const auto calls = ReadCallsOf(proc / "exe");
    if (!calls) {
        reading.seen = "its executable could not be read";
        return reading;
    }
    std::error_code error;
    // With the error code, a task directory that cannot be opened yields an empty range instead of
    // a throw, and the result says that no thread could be seen.
    for (const auto& task : fs::directory_iterator(proc / "task", error)) {
        std::ifstream syscall_file(task.path() / "syscall");
        std::string number;
        std::string fd_hex;
        // The file starts with the call number in decimal and then the arguments in hexadecimal,
        // such as "0 0x3 ...". It holds just "running" for a thread that is not blocked, and
        // starts with -1 for one blocked outside a system call. If it cannot be read, both strings
        // stay empty.
        syscall_file >> number >> fd_hex;
        reading.seen += "; thread " + task.path().filename().string();
        const long call = std::strtol(number.c_str(), nullptr, 10);
        // The text is tested before the number because strtol turns both "running" and an empty
        // string into 0, which is the number of read on x86-64.
        if (number.empty() || number == "running" || number == "-1" ||
            (call != calls->read && call != calls->readv)) {
            reading.seen += number == "running" ? " running" : " in system call " + number;
            continue;
        }
        // The descriptor is the first argument of read and readv alike. Base 16 accepts the 0x
        // prefix, so "0x1f" becomes "31", the name of the entry under fd.
        const std::string fd = std::to_string(std::strtol(fd_hex.c_str(), nullptr, 16));
        struct stat object
        {
        };
        // stat follows the /proc link to the open object itself, so this also works for a pipe,
        // whose link text is not a usable path.
        if (::stat((proc / "fd" / fd).c_str(), &object) == 0 && SameObject(object, input)) {
            reading.input = true;
            reading.seen += " blocked in a read of its input";
            continue;
        }
        std::error_code link_error;
        const fs::path target = fs::read_symlink(proc / "fd" / fd, link_error);
        reading.another = true;
        reading.seen +=
            " blocked in a read of fd " + fd + " (" + target.string() + "), which is not its input";
    }
    // Each phrase was added with a leading "; ", so the first two characters are dropped.
    reading.seen = reading.seen.empty() ? "no thread of it could be seen" : reading.seen.substr(2);
    return reading;
}

// Appends whatever can be read now and returns true if more may come, false once the stream has
// ended or failed. The descriptor must be non-blocking, or the last read would wait instead of
// returning EAGAIN.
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
    // The condition is tested before the clock, so it is evaluated at least once even with zero
    // patience, and once more after the final sleep. That sleep can run past the deadline by up to
    // one interval.
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(interval);
    }
    return true;
}

Launch& Launch::Environment(std::vector<std::string> entries)
{
    environment_ = std::move(entries);
    return *this;
}

Launch& Launch::Directory(std::filesystem::path directory)
{
    directory_ = std::move(directory);
    return *this;
}

Launch& Launch::NewSession()
{
    new_session_ = true;
    return *this;
}

// Actions are carried out in the child in the order they were added, so a later one sees the
// descriptors as the earlier ones left them.
Launch& Launch::Dup(int from, int to)
{
    actions_.push_back({Action::Kind::Dup, to, from, {}, 0});
    return *this;
}

Launch& Launch::Open(int fd, std::filesystem::path path, int flags)
{
    actions_.push_back({Action::Kind::Open, fd, -1, std::move(path), flags});
    return *this;
}

Launch& Launch::Close(int fd)
{
    actions_.push_back({Action::Kind::Close, fd, -1, {}, 0});
    return *this;
}

Launch& Launch::Quiet()
{
    // These are ordinary Open actions, so a Dup or Open of 0, 1 or 2 added afterwards replaces the
    // null device.
    for (int fd = 0; fd <= 2; ++fd) {
        Open(fd, "/dev/null", O_RDWR);
    }
    return *this;
}

Launch& Launch::FixedAddresses()
{
    fixed_addresses_ = true;
    return *this;
}

Child::Child(const Launch& launch)
{
    SpawnActions actions;
    // Added ahead of the other actions, so relative paths given to Open are resolved in the new
    // directory.
    if (!launch.directory_.empty()) {
        Check(::posix_spawn_file_actions_addchdir_np(actions.Get(), launch.directory_.c_str()),
              "addchdir");
    }
    for (const Launch::Action& action : launch.actions_) {
        switch (action.kind) {
        case Launch::Action::Kind::Dup:
            // A descriptor dup'ed onto itself loses close-on-exec too.
            Check(::posix_spawn_file_actions_adddup2(actions.Get(), action.from, action.fd),
                  "adddup2");
            break;
        case Launch::Action::Kind::Open:
            // The mode 0600 matters only when the flags include O_CREAT.
            Check(::posix_spawn_file_actions_addopen(actions.Get(), action.fd, action.path.c_str(),
                                                     action.flags, 0600),
                  "addopen " + action.path.string());
            break;
        case Launch::Action::Kind::Close:
            Check(::posix_spawn_file_actions_addclose(actions.Get(), action.fd), "addclose");
            break;
        }
    }

    SpawnAttributes attributes;
    // An ignored signal stays ignored across exec, and RunnerMain ignores SIGPIPE, so the child
    // gets the default action back. The empty mask likewise keeps it from inheriting signals
    // blocked in the calling thread.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    Check(::posix_spawnattr_setsigdefault(attributes.Get(), &defaults), "setsigdefault");
    Check(::posix_spawnattr_setsigmask(attributes.Get(), &none), "setsigmask");
    // The signal set and mask stored above take effect only when their flags are set here.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (launch.new_session_) {
        flags |= POSIX_SPAWN_SETSID;
    }
    Check(::posix_spawnattr_setflags(attributes.Get(), flags), "setflags");

    // Copied because the spawn call wants pointers to mutable characters while launch is const.
    // The copies live until the call has returned.
    std::vector<std::string> argv = launch.argv_;
    std::vector<std::string> environment;
    // An environment that was set but is empty gives the child no variables at all; one that was
    // never set makes it inherit environ.
    if (launch.environment_) {
        environment = *launch.environment_;
    }
    auto argv_pointers = Pointers(argv);
    auto environment_pointers = Pointers(environment);
    // The child takes the calling thread's personality, which only the
    // next exec applies: set for the spawn, then put back.
    constexpr unsigned long kQuery = 0xffffffff;
    // This argument asks for the current personality without changing it.
    const int persona = ::personality(kQuery);
    const bool change = launch.fixed_addresses_ && (persona & ADDR_NO_RANDOMIZE) == 0;
    if (change && ::personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) < 0) {
        Fail("personality");
    }
    // The command needs at least one entry, since front() is taken. The result is checked only
    // after the personality is restored; throwing first would leave the calling thread, and later
    // children, without address randomization.
    const int spawned = ::posix_spawnp(&pid_, argv.front().c_str(), actions.Get(), attributes.Get(),
                                       argv_pointers.data(),
                                       launch.environment_ ? environment_pointers.data() : environ);
    if (change) {
        ::personality(static_cast<unsigned long>(persona));
    }
    Check(spawned, "posix_spawn " + argv.front());
}

Child::~Child()
{
    // Once a status is held the process has been reaped and its number may belong to another, so
    // no signal is sent. The test for a positive pid matters too: kill with 0 would signal the
    // runner's own process group.
    if (!status_ && pid_ > 0) {
        // A case that failed may leave it running; it must not outlive the case.
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

// Not a pure query: the look that finds the process ended also reaps it. waitpid yields a status
// only once, so it is kept in status_ and later calls answer from there.
bool Child::Running()
{
    if (status_) {
        return false;
    }
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        status_ = status;
        return false;
    }
    if (done < 0) {
        Fail("waitpid");
    }
    return true;
}

// Running stores the status as a side effect of the polling, so nullopt here means the process was
// still running when patience ran out. Zero patience amounts to one look.
std::optional<int> Child::Ended(Clock::duration patience)
{
    PollUntil(patience, [this] { return !Running(); });
    return status_;
}

bool Ran::Exited(int code) const
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

std::string Ran::Describe() const
{
    return (status ? DescribeStatus(*status) : std::string("did not start or did not end")) +
           ", standard output: " + Escaped(out) + ", standard error: " + Escaped(err);
}

Ran Run(const std::vector<std::string>& argv, Clock::duration patience)
{
    Ran ran;
    // Non-blocking ends let one loop serve both pipes without getting stuck on the quiet one.
    Pipe out = MakePipe(O_NONBLOCK);
    Pipe err = MakePipe(O_NONBLOCK);
    std::optional<Child> child;
    try {
        child.emplace(Launch(argv)
                          .FixedAddresses()
                          .Open(0, "/dev/null", O_RDONLY)
                          .Dup(out.writer.Get(), 1)
                          .Dup(err.writer.Get(), 2));
    } catch (const std::system_error& error) {
        ran.err = error.what(); // a command that cannot start fails like one that exits 1
        return ran;
    }
    // While the runner still held a writing end, the pipes would never report end of file and the
    // loop below would always use up its patience.
    out.writer.Reset();
    err.writer.Reset();
    // Read both until every writer is gone, then take the status.
    bool out_open = true;
    bool err_open = true;
    const bool drained = PollUntil(
        patience,
        [&] {
            // The two pipes are read in turn, because a child blocked on one full pipe might never
            // finish with the other. The && stops reading a pipe once it has ended.
            out_open = out_open && ReadAvailable(out.reader, ran.out);
            err_open = err_open && ReadAvailable(err.reader, ran.err);
            return !out_open && !err_open;
        },
        std::chrono::milliseconds(5));
    // After a full drain the child has patience anew to exit, so a call can last about twice that.
    // Otherwise it gets one look; if it is still running, status stays empty and the Child
    // destructor kills it.
    ran.status = child->Ended(drained ? patience : Clock::duration::zero());
    return ran;
}

// Yields standard output only for exit code 0; a failed start, a signal, a timeout or another code
// all become nullopt, and standard error is dropped.
std::optional<std::string> Capture(const std::vector<std::string>& argv, Clock::duration patience)
{
    Ran ran = Run(argv, patience);
    if (!ran.Exited(0)) {
        return std::nullopt;
    }
    return std::move(ran.out);
}

int RunAllCases(std::string_view runner)
{
    // Run first because the filter is applied inside it, and the counts below depend on that. A
    // refusal returns 1 even if the cases that ran passed.
    const int result = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    // Said on standard output, which CTest shows when its discovery fails.
    const auto refuse = [runner](const std::string& why) {
        std::cout << runner << ": FAIL: " << why << std::endl;
        return 1;
    };
    if (run.disabled_test_count() > 0) {
        return refuse(std::to_string(run.disabled_test_count()) +
                      " DISABLED_ case(s) in the runner: a case that cannot hold anywhere is "
                      "removed, one that cannot hold on a platform leaves by a filter");
    }
    if (run.test_to_run_count() == 0) {
        return refuse("no case was selected (--gtest_filter=" + GTEST_FLAG_GET(filter) +
                      "); a run that tests nothing does not pass");
    }
    // Listing runs no case, so there are no skips to judge; the two checks above apply to a
    // listing as well.
    if (GTEST_FLAG_GET(list_tests)) {
        return result;
    }
    if (run.skipped_test_count() > 0) {
        return refuse(std::to_string(run.skipped_test_count()) +
                      " case(s) skipped, which CTest would count as passed; leave a case that "
                      "cannot hold here out with --gtest_filter");
    }
    return result;
}

// Returns 2 for a usage problem and otherwise the result of RunAllCases. GoogleTest must take its
// own flags out of argv first, or the loop below would reject them as unknown.
int RunnerMain(std::string_view runner, int argc, char** argv, const std::vector<Option>& options,
               const std::function<std::string()>& prepare)
{
    testing::InitGoogleTest(&argc, argv);
    const auto usage = [&](const std::string& problem) {
        std::cerr << runner << ": " << problem << "\nusage: " << runner;
        for (const Option& option : options) {
            const std::string text = option.name + "=" + option.placeholder;
            std::cerr << ' ' << (option.required ? text : "[" + text + "]")
                      << (option.repeats ? "..." : "");
        }
        std::cerr << " [gtest options]\n";
        return 2;
    };

    std::vector<bool> seen(options.size(), false);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Only the first equals sign splits, so "name=a=b" gives the value "a=b". An argument
        // without one matches no option and is reported as unknown.
        const std::size_t equals = arg.find('=');
        const auto option = std::find_if(options.begin(), options.end(), [&](const Option& o) {
            return equals != std::string_view::npos && arg.substr(0, equals) == o.name;
        });
        if (option == options.end()) {
            return usage("unknown argument " + std::string(arg));
        }
        const auto index = static_cast<std::size_t>(option - options.begin());
        if (seen[index] && !option->repeats) {
            return usage(option->name + " given twice");
        }
        seen[index] = true;
        option->take(std::string(arg.substr(equals + 1)));
    }
    // CTest's discovery lists the cases without naming what they would run.
    if (!GTEST_FLAG_GET(list_tests)) {
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (options[i].required && !seen[i]) {
                return usage(options[i].name + " is required");
            }
        }
        // Called once the options have been taken, so it can rely on their values; an empty string
        // means success.
        if (const std::string problem = prepare(); !problem.empty()) {
            return usage(problem);
        }
    }

    // CI may start the runner without 0, 1 or 2.
    for (int fd = 0; fd <= 2; ++fd) {
        // open returns the lowest free descriptor, and going upwards means those below fd are
        // already open, so the new one lands on fd itself. Left closed, these numbers could be
        // given to a pipe or terminal and then clash with a child's standard streams.
        if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != fd) {
            return usage("cannot open /dev/null");
        }
    }
    // Writing to a child that has gone then fails with EPIPE instead of killing the runner.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        return usage("cannot ignore SIGPIPE");
    }
    return RunAllCases(runner);
}

// Takes the raw value from waitpid, not an exit code: on Linux 256 gives "exit 1" and 9 gives
// "signal 9".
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

// Makes output fit on one line of a message: bytes outside printable ASCII are escaped one at a
// time, so a two-byte UTF-8 character such as c3 a9 appears as \xc3\xa9.
std::string Escaped(std::string_view bytes)
{
    std::ostringstream out;
    out << '"';
    for (const char c : bytes) {
        // char may be signed, and a negative value would fall outside the digit table when used as
        // an index.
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
                // High half first, always two digits: byte 0x1b gives digits 1 and b.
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
