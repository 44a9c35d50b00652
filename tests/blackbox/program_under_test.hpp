// Runs the program under test as a separate process, wired to pipes, files,
// special devices or a pseudo-terminal, and watches it from the outside.
#pragma once

#include "support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace blackbox {

// The control program a run tests instead of greeting (controls/), if any:
// each greets like it, but does not wait for its input.
enum class Control
{
    None,
    Ends,          // ends at once
    ReadsElsewhere // blocks in a read of a pipe of its own
};

// Which program is tested and what its platform does to the output.
struct Target
{
    std::filesystem::path program;
    // The command that runs it here, e.g. {"wine64"} or {"qemu-arm-static",
    // "-cpu", "arm1176"}; empty to run the program directly.
    std::vector<std::string> launcher;
    bool windows = false; // text-mode standard output: "\n" is written as "\r\n"
    support::Clock::duration patience = support::kPatience;
    // Where each case's folder goes (its name), replaced by the next run.
    std::filesystem::path scratch;
    Control control = Control::None;
};

// Set once by main() from the command line CTest gives the test runner.
Target& TheTarget();

// How long any wait for the program lasts before it counts as a failure.
support::Clock::duration Patience();

enum class Input
{
    Pipe,      // the test types into a pipe, and ends input by closing it
    EmptyFile, // redirected from an empty regular file
    DevNull,
    Closed,   // descriptor 0 not open at all
    Terminal, // a pseudo-terminal, as a person at a console
};

enum class Output
{
    Pipe,
    ReaderGone, // a pipe whose reading end the test closed before the program started
    File,       // a regular file
    DevFull,    // every write fails with ENOSPC
    Closed,     // descriptor 1 not open at all
    Terminal,   // the same pseudo-terminal as the input
};

struct Setup
{
    Input input = Input::Pipe;
    Output output = Output::Pipe;
    std::vector<std::string> args; // after the program's name
    std::vector<std::string> env;  // NAME=value entries added to a clean environment
};

using support::Clock;
using support::DescribeStatus;
using support::Escaped;
using support::Fd;

// Removes a case's folder with everything in it (its unique_ptr's deleter).
struct CaseFolderRemover
{
    void operator()(const std::filesystem::path* dir) const;
};

// The program started for one case. It dies with this object, and the
// case's folder goes after it (members end in the reverse of their order).
class RunningProgram
{
public:
    explicit RunningProgram(const Setup& setup);

    // Sends bytes to standard input (a pipe or the terminal's keyboard side).
    void Type(std::string_view bytes);
    // Closes the test's end of the input pipe: the program sees end of input.
    void EndInput();

    // Success once the program has taken everything typed so far and is
    // blocked in a read of its standard input, so success is proof that it
    // waits, whatever the timing. A failure says what was seen instead: the
    // program ended, or it still ran after the patience without such a read
    // (and what its threads were doing). A case that asks records the
    // property checks_waiting, which the control programs' runs look for.
    testing::AssertionResult WaitsForInput(Clock::duration patience = Patience());

    // The wait status once the program has ended; nullopt if it still runs
    // after the patience.
    std::optional<int> Ended(Clock::duration patience = Patience());

    // Waits until the output holds at least `size` bytes; false if it still
    // holds fewer after the patience.
    bool OutputReaches(std::size_t size, Clock::duration patience = Patience());

    // Everything the program wrote to its standard output so far (what the
    // screen received, for a terminal).
    [[nodiscard]] std::string Output();
    // Everything it wrote to standard error so far.
    [[nodiscard]] std::string Errors() const;

    // The most memory the process has held resident so far, in KiB, as the
    // kernel counts it (VmHWM); nullopt once it has ended.
    [[nodiscard]] std::optional<long> PeakResidentKiB() const;

private:
    [[nodiscard]] support::Reading ReadingInput() const;
    [[nodiscard]] int PendingInput() const;

    Setup setup_;
    // The case's own folder, also the working directory.
    std::unique_ptr<const std::filesystem::path, CaseFolderRemover> dir_;
    std::unique_ptr<support::Child> child_;
    Fd input_;       // the test's end of the input: pipe writer or terminal master
    Fd input_probe_; // an end of the same input object, to identify and measure it
    Fd output_;      // the test's end of the output pipe or terminal master
    std::string output_seen_;
};

} // namespace blackbox
