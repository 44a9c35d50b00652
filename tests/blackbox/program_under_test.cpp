#include "program_under_test.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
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
using support::SetNonBlocking;

// The running case's folder in the scratch folder CTest names, called after
// the case: whatever an interrupted run left there is replaced.
std::unique_ptr<const fs::path, CaseFolderRemover> MakeCaseDir()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test == nullptr ? std::string("no-case")
                                       : std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '.');
    auto dir = std::make_unique<const fs::path>(TheTarget().scratch / name);
    fs::remove_all(*dir);
    fs::create_directories(*dir);
    return std::unique_ptr<const fs::path, CaseFolderRemover>(dir.release());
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

// Records, for a run against a control program, whether a case that found
// the program not waiting found it for the control's reason, and whether it
// saw what shows the control's point (controls/check_control.py counts
// them): the control that ends must be seen to end; the one that reads
// elsewhere must still run, and some case must see its read of another
// object.
void RecordControlVerdict(bool ended, const support::Reading& reading)
{
    const Control control = TheTarget().control;
    if (control == Control::None) {
        return;
    }
    const bool reason = control == Control::Ends ? ended : !ended;
    const bool point = control == Control::Ends ? ended : !ended && reading.another;
    testing::Test::RecordProperty("control_reason", reason ? "yes" : "no");
    testing::Test::RecordProperty("control_point", point ? "yes" : "no");
}

} // namespace

void CaseFolderRemover::operator()(const std::filesystem::path* dir) const
{
    std::error_code ignored;
    std::filesystem::remove_all(*dir, ignored);
    delete dir; // NOLINT(cppcoreguidelines-owning-memory): the deleter of its unique_ptr
}

Target& TheTarget()
{
    static Target target;
    return target;
}

support::Clock::duration Patience()
{
    return TheTarget().patience;
}

RunningProgram::RunningProgram(const Setup& setup) : setup_(setup), dir_(MakeCaseDir())
{
    const Target& target = TheTarget();
    std::vector<std::string> argv = target.launcher;
    argv.push_back(target.program.string());
    argv.insert(argv.end(), setup.args.begin(), setup.args.end());
    Launch launch(argv);
    launch.Environment(CleanEnvironment(setup.env)).Directory(*dir_);
    if (target.windows && !target.launcher.empty()) {
        launch.FixedAddresses(); // Wine: see support.hpp
    }

    const bool terminal_wanted = setup.input == Input::Terminal || setup.output == Output::Terminal;
    support::Terminal terminal;
    if (terminal_wanted) {
        if (setup.input != Input::Terminal || setup.output != Output::Terminal) {
            throw std::invalid_argument("a terminal is both the input and the output");
        }
        terminal = support::OpenTerminal();
        // Opened in a session of its own, so it becomes the controlling terminal.
        launch.NewSession().Open(0, terminal.slave_path, O_RDWR).Dup(0, 1);
    }

    // The ends the program gets where the test keeps none of its own: a
    // file (a name in the case's folder, or a device), or no descriptor at
    // all (an empty name).
    struct OwnEnd
    {
        fs::path file;
        int flags;
    };
    static const std::map<Input, OwnEnd> kInputs{{Input::EmptyFile, {"empty", O_RDONLY | O_CREAT}},
                                                 {Input::DevNull, {"/dev/null", O_RDONLY}},
                                                 {Input::Closed, {"", 0}}};
    static const std::map<blackbox::Output, OwnEnd> kOutputs{
        {Output::File, {"stdout", O_WRONLY | O_CREAT | O_TRUNC}},
        {Output::DevFull, {"/dev/full", O_WRONLY}},
        {Output::Closed, {"", 0}}};
    const auto give = [&](int fd, const OwnEnd& end) {
        if (end.file.empty()) {
            launch.Close(fd);
        } else {
            launch.Open(fd, *dir_ / end.file, end.flags);
        }
    };

    Fd child_input;
    if (kInputs.contains(setup.input)) {
        give(0, kInputs.at(setup.input));
    } else if (setup.input == Input::Pipe) {
        Pipe pipe = MakePipe();
        launch.Dup(pipe.reader.Get(), 0);
        child_input = std::move(pipe.reader);
        input_probe_ = Fd(::fcntl(pipe.writer.Get(), F_DUPFD_CLOEXEC, 3));
        input_ = std::move(pipe.writer);
    } else {
        input_ = std::move(terminal.master);
        input_probe_ = std::move(terminal.slave);
    }
    // Typing never blocks (Type).
    if (input_.IsOpen()) {
        SetNonBlocking(input_);
    }

    Fd child_output;
    if (kOutputs.contains(setup.output)) {
        give(1, kOutputs.at(setup.output));
    } else if (setup.output == Output::Terminal) {
        // The terminal's own end, shared with the input: not blocking either.
        output_ = Fd(::fcntl(input_.Get(), F_DUPFD_CLOEXEC, 3));
    } else {
        Pipe pipe = MakePipe();
        launch.Dup(pipe.writer.Get(), 1);
        child_output = std::move(pipe.writer);
        if (setup.output == Output::Pipe) {
            SetNonBlocking(pipe.reader);
            output_ = std::move(pipe.reader);
        } // else Output::ReaderGone: the reader closes here
    }
    // Standard error always goes to a file: nothing may appear there, and a
    // file never makes the test wait for a writer that a launcher's helper
    // processes might keep open.
    launch.Open(2, *dir_ / "stderr", O_WRONLY | O_CREAT | O_TRUNC);

    child_ = std::make_unique<Child>(launch);
    // child_input and child_output close here: the program holds its own ends.
}

void RunningProgram::Type(std::string_view bytes)
{
    if (!input_.IsOpen()) {
        throw std::logic_error("this program's input cannot be typed into");
    }
    // As fast as the program takes it (the input does not block). The
    // patience counts from the last byte the program took, so a slow reader
    // (Wine in an emulated machine) gets through a long flood, while one that
    // stops reading fails the case instead of holding the runner in a write.
    const std::size_t typed = bytes.size();
    auto deadline = Clock::now() + Patience();
    while (!bytes.empty()) {
        const ssize_t put = ::write(input_.Get(), bytes.data(), bytes.size());
        if (put >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(put));
            deadline = Clock::now() + Patience();
            continue;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        // EPIPE: the program ended and closed its end; what it read is all it wanted.
        if (error == EPIPE) {
            return;
        }
        ASSERT_EQ(error, EAGAIN) << std::generic_category().message(error);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd writable{.fd = input_.Get(), .events = POLLOUT, .revents = 0};
        ::poll(&writable, 1, static_cast<int>(left.count()));
    }
    ASSERT_TRUE(bytes.empty()) << "the program took " << typed - bytes.size() << " of the " << typed
                               << " bytes typed, then no more within the patience";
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

support::Reading RunningProgram::ReadingInput() const
{
    struct stat input
    {
    };
    if (::fstat(input_probe_.Get(), &input) != 0) {
        Fail("fstat");
    }
    return support::ReadingOf(child_->Pid(), input);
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
    support::Reading reading;
    std::string unread;
    const bool settled = PollUntil(patience, [&] {
        running = child_->Running();
        if (!running) {
            return true;
        }
        const int pending = PendingInput();
        unread = pending != 0 ? std::to_string(pending) + " byte(s) typed still unread" : "";
        reading = unread.empty() ? ReadingInput() : support::Reading{};
        return unread.empty() && reading.input;
    });
    if (!running) {
        RecordControlVerdict(true, reading);
        return testing::AssertionFailure()
               << "it ended (" << DescribeStatus(*child_->Ended(Clock::duration::zero()))
               << ") without waiting for input";
    }
    if (!settled) {
        RecordControlVerdict(false, reading);
        return testing::AssertionFailure()
               << "it still ran after "
               << std::chrono::duration_cast<std::chrono::seconds>(patience).count()
               << " s, not waiting for input: " << (unread.empty() ? reading.seen : unread);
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
        return ReadFile(*dir_ / "stdout");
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
    return ReadFile(*dir_ / "stderr");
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
