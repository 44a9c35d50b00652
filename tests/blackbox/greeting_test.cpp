// What a user or a script sees of greeting: the exact bytes it writes, when
// it waits, when it ends, and its exit status.
#include "program_under_test.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace blackbox {
namespace {

using namespace std::string_literals;

// The program's whole output on its platform (tests/Facts.cmake).
std::string Greeting()
{
    return std::string(TheTarget().windows ? facts::kStdoutWindows : facts::kStdout);
}

// What a terminal shows of output: the terminal itself writes each "\n" as
// "\r\n" (ONLCR).
std::string OnATerminal(std::string_view output)
{
    std::string shown;
    for (const char c : output) {
        shown += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return shown;
}

bool OnWindows()
{
    return TheTarget().windows;
}

// Rows instantiated under PosixOnly/ need a closed POSIX descriptor or a
// Unix terminal, which a Windows program never sees: a Windows run leaves
// them out by its filter (--gtest_filter=-PosixOnly/*), so that the leg
// shows which rows it ran. One that is run there anyway fails, saying so.
constexpr const char* kPosixOnly =
    "a Windows program sees no closed POSIX descriptors or Unix terminals: leave PosixOnly/* out "
    "of a Windows run with --gtest_filter";

// The end every run must reach: status 0, the expected output (where the
// output can be seen) and nothing on standard error.
void ExpectEndsCleanly(RunningProgram& program, const std::optional<std::string>& expected_output)
{
    const auto status = program.Ended();
    ASSERT_TRUE(status.has_value()) << "still running; it should have ended";
    EXPECT_EQ(DescribeStatus(*status), "exit 0");
    if (expected_output) {
        EXPECT_EQ(Escaped(program.Output()), Escaped(*expected_output));
    }
    EXPECT_EQ(Escaped(program.Errors()), Escaped(""));
}

// Every table's row is named: each test's name ends in its row's name, and
// the row prints as that name in failure messages.
template <typename Row>
struct Named
{
    std::string name;

    friend void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
};

template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

// Where standard input comes from, or where standard output goes.
struct InputRow : Named<InputRow>
{
    Input input;
};

struct OutputRow : Named<OutputRow>
{
    Output output;
};

// ---------------------------------------------------------------------------
// Input that is already at its end: the greeting, then an immediate end.

class EndedInput : public testing::TestWithParam<InputRow>
{
};

TEST_P(EndedInput, GreetsAndEndsAtOnce)
{
    const InputRow& row = GetParam();
    RunningProgram program({.input = row.input});
    if (row.input == Input::Pipe) {
        program.EndInput();
    }
    ExpectEndsCleanly(program, Greeting());
}

INSTANTIATE_TEST_SUITE_P(Greeting, EndedInput,
                         testing::Values(InputRow{{"empty_file"}, Input::EmptyFile},
                                         InputRow{{"dev_null"}, Input::DevNull},
                                         InputRow{{"closed_pipe"}, Input::Pipe}),
                         RowName<InputRow>);

class ClosedInput : public EndedInput
{
};

TEST_P(ClosedInput, GreetsAndEndsAtOnce)
{
    if (OnWindows()) {
        FAIL() << kPosixOnly;
    }
    RunningProgram program({.input = GetParam().input});
    ExpectEndsCleanly(program, Greeting());
}

INSTANTIATE_TEST_SUITE_P(PosixOnly, ClosedInput,
                         testing::Values(InputRow{{"no_stdin_at_all"}, Input::Closed}),
                         RowName<InputRow>);

// ---------------------------------------------------------------------------
// Typed input: the greeting is on screen before the wait, then either the
// read is over (a number and what ends it, or something that cannot start
// one) or the program keeps waiting for more.

enum class Then
{
    Ends,        // without the input being closed
    KeepsWaiting // until more input or its end arrives
};

struct TypedRow : Named<TypedRow>
{
    std::string typed;
    Then then;
    // For a row that keeps waiting: typed next, it must end the wait without
    // the input being closed. Empty: the input is closed instead.
    std::string ended_by;
};

class Typed : public testing::TestWithParam<TypedRow>
{
};

TEST_P(Typed, ReadsOneIntegerAndNothingElse)
{
    const TypedRow& row = GetParam();
    RunningProgram program({});
    ASSERT_TRUE(program.WaitsForInput());
    EXPECT_EQ(Escaped(program.Output()), Escaped(Greeting()))
        << "the greeting must be complete before the program waits";

    program.Type(row.typed);
    if (row.then == Then::KeepsWaiting) {
        ASSERT_TRUE(program.WaitsForInput())
            << "stopped waiting after " << Escaped(row.typed) << " without its end";
        if (row.ended_by.empty()) {
            program.EndInput();
        } else {
            program.Type(row.ended_by);
        }
    }
    ExpectEndsCleanly(program, Greeting());
}

INSTANTIATE_TEST_SUITE_P(
    Greeting, Typed,
    testing::Values(
        // A number and its end.
        TypedRow{{"number_then_line_feed"}, "42\n", Then::Ends},
        TypedRow{{"number_then_blank"}, "42 ", Then::Ends},
        TypedRow{{"number_then_crlf"}, "5\r\n", Then::Ends},
        TypedRow{{"number_then_letters"}, "7abc", Then::Ends},
        TypedRow{{"hex_prefix_reads_the_zero"}, "0x1f\n", Then::Ends},
        TypedRow{{"minus_after_blanks"}, "  \t-17\n", Then::Ends},
        TypedRow{{"plus_after_blank_lines"}, "\n\n+8\n", Then::Ends},
        TypedRow{{"largest_int"}, "2147483647\n", Then::Ends},
        TypedRow{{"smallest_int"}, "-2147483648\n", Then::Ends},
        TypedRow{{"two_numbers_only_first_read"}, "1 2\n", Then::Ends},
        // Numbers that do not fit: the read fails, nothing else happens.
        TypedRow{{"one_past_largest_int"}, "2147483648\n", Then::Ends},
        TypedRow{{"one_past_smallest_int"}, "-2147483649\n", Then::Ends},
        TypedRow{{"forty_digits"}, std::string(40, '9') + "\n", Then::Ends},
        // Input that cannot start a number ends the read at once.
        TypedRow{{"leading_letter"}, "x", Then::Ends},
        TypedRow{{"word_after_blanks"}, "  hello\n", Then::Ends},
        TypedRow{{"sign_then_letter"}, "-x", Then::Ends},
        TypedRow{{"sign_then_blank"}, "+ 5\n", Then::Ends},
        TypedRow{{"nul_byte"}, "\0"s, Then::Ends}, TypedRow{{"control_z"}, "\x1a", Then::Ends},
        TypedRow{{"byte_ff"}, "\xff\xfe", Then::Ends},
        TypedRow{{"utf8_letter"}, "\xc3\xa9", Then::Ends},
        // Nothing decided yet: the program goes on waiting, until what comes
        // next decides (or the input ends).
        TypedRow{{"number_then_its_end_later"}, "42", Then::KeepsWaiting, "\n"},
        TypedRow{{"number_then_end_of_input"}, "42", Then::KeepsWaiting, ""},
        TypedRow{{"long_number_then_letter_later"}, std::string(30, '9'), Then::KeepsWaiting, "x"},
        TypedRow{{"sign_then_digit_later"}, "-", Then::KeepsWaiting, "5 "},
        TypedRow{{"blank_lines_then_number"}, "\n\n \n\t\n", Then::KeepsWaiting, "7\n"},
        TypedRow{{"every_kind_of_white_space"}, " \t\n\v\f\r", Then::KeepsWaiting, ""},
        TypedRow{{"blanks_then_number_then_blank"}, "   12", Then::KeepsWaiting, " "}),
    RowName<TypedRow>);

// ---------------------------------------------------------------------------
// Wherever standard output goes, the greeting is all there before the wait.

class Destination : public testing::TestWithParam<OutputRow>
{
};

TEST_P(Destination, HoldsTheWholeGreetingWhileWaiting)
{
    RunningProgram program({.output = GetParam().output});
    ASSERT_TRUE(program.WaitsForInput());
    EXPECT_EQ(Escaped(program.Output()), Escaped(Greeting()));
    program.Type("5\n");
    ExpectEndsCleanly(program, Greeting());
}

INSTANTIATE_TEST_SUITE_P(Greeting, Destination,
                         testing::Values(OutputRow{{"pipe"}, Output::Pipe},
                                         OutputRow{{"regular_file"}, Output::File}),
                         RowName<OutputRow>);

// ---------------------------------------------------------------------------
// Output that cannot be written. What the program tried to write went
// nowhere, so it cannot be compared; what these rows prove is that the
// failed write changes nothing else: no message, the same wait, status 0.

class Unwritable : public testing::TestWithParam<OutputRow>
{
};

TEST_P(Unwritable, StillWaitsReportsNothingAndEndsWithZero)
{
    if (GetParam().output == Output::Closed && OnWindows()) {
        FAIL() << kPosixOnly;
    }
    RunningProgram program({.output = GetParam().output});
    ASSERT_TRUE(program.WaitsForInput());
    program.Type("5\n");
    ExpectEndsCleanly(program, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Greeting, Unwritable,
                         testing::Values(OutputRow{{"dev_full"}, Output::DevFull}),
                         RowName<OutputRow>);
INSTANTIATE_TEST_SUITE_P(PosixOnly, Unwritable,
                         testing::Values(OutputRow{{"no_stdout_at_all"}, Output::Closed}),
                         RowName<OutputRow>);

// ---------------------------------------------------------------------------
// A pipe whose reader has gone: like any Unix program, it is ended by
// SIGPIPE at its first write (the flush before the read), and nothing else
// happens: no message, no wait.

class ReaderGone : public testing::TestWithParam<OutputRow>
{
};

TEST_P(ReaderGone, EndsBySigpipeAndNothingElse)
{
    if (OnWindows()) {
        FAIL() << kPosixOnly;
    }
    RunningProgram program({.output = GetParam().output});
    const auto status = program.Ended();
    ASSERT_TRUE(status.has_value()) << "still running after writing into a pipe without a reader";
    EXPECT_EQ(DescribeStatus(*status), "signal " + std::to_string(SIGPIPE));
    EXPECT_EQ(Escaped(program.Errors()), Escaped(""));
}

INSTANTIATE_TEST_SUITE_P(PosixOnly, ReaderGone,
                         testing::Values(OutputRow{{"pipe_reader_closed"}, Output::ReaderGone}),
                         RowName<OutputRow>);

// ---------------------------------------------------------------------------
// Arguments and the user's locale change nothing: the read keeps the
// classic locale's rules whatever the environment says.

struct IgnoredRow : Named<IgnoredRow>
{
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string typed; // ends the wait under the classic locale
    // The locale the row sets, which must exist here for the row to tell a
    // program that took it from one that did not.
    std::string locale;
};

bool LocaleInstalled(const std::string& name)
{
    locale_t locale = ::newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    if (locale == nullptr) {
        return false;
    }
    ::freelocale(locale);
    return true;
}

class Ignored : public testing::TestWithParam<IgnoredRow>
{
};

TEST_P(Ignored, SameGreetingSameWaitSameStatus)
{
    const IgnoredRow& row = GetParam();
    // Wine takes a locale's name from the environment whether or not this
    // machine has its data; a Linux program needs the data.
    if (!row.locale.empty() && !OnWindows()) {
        ASSERT_TRUE(LocaleInstalled(row.locale))
            << row.locale << " is not installed here, so this row could not tell a program that "
            << "took it (as root: bash tools/install-deps.sh test installs it)";
    }
    RunningProgram program({.args = row.args, .env = row.env});
    ASSERT_TRUE(program.WaitsForInput());
    EXPECT_EQ(Escaped(program.Output()), Escaped(Greeting()));
    program.Type(row.typed);
    ExpectEndsCleanly(program, Greeting());
}

// In German a dot groups thousands: a program reading with the user's
// locale would take "1." as the start of 1.000 and go on waiting; the
// classic locale ends the number at the dot, with no line break needed. (A
// static glibc program does not see German grouping even then: the debug
// leg, linked dynamically, is where a program that took the locale fails.)
INSTANTIATE_TEST_SUITE_P(Greeting, Ignored,
                         testing::Values(IgnoredRow{{"help_flag"}, {"--help"}, {}, "1234\n"},
                                         IgnoredRow{{"several_arguments"},
                                                    {"5", "-", "--version", "hello world"},
                                                    {},
                                                    "1234\n"},
                                         IgnoredRow{{"german_locale_number_ends_at_a_dot"},
                                                    {},
                                                    {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"},
                                                    "1.",
                                                    "de_DE.UTF-8"}),
                         RowName<IgnoredRow>);

// ---------------------------------------------------------------------------
// A person at a terminal: the greeting shows, the cursor waits behind the
// 0, the person answers.

struct KeysRow : Named<KeysRow>
{
    std::string keys;
    std::string echoed;
};

class AtATerminal : public testing::TestWithParam<KeysRow>
{
};

TEST_P(AtATerminal, ShowsTheGreetingAndWaitsForTheAnswer)
{
    if (OnWindows()) {
        FAIL() << kPosixOnly;
    }
    const KeysRow& row = GetParam();
    RunningProgram program({.input = Input::Terminal, .output = Output::Terminal});
    ASSERT_TRUE(program.WaitsForInput());
    EXPECT_EQ(Escaped(program.Output()), Escaped(OnATerminal(Greeting())));

    program.Type(row.keys);
    const std::string screen = OnATerminal(Greeting()) + row.echoed;
    // The terminal delivers its echo on its own schedule: wait until the
    // screen has had every byte expected, then compare them all.
    const auto status = program.Ended();
    ASSERT_TRUE(status.has_value()) << "still running after " << Escaped(row.keys);
    EXPECT_EQ(DescribeStatus(*status), "exit 0");
    EXPECT_TRUE(program.OutputReaches(screen.size())) << Escaped(program.Output());
    EXPECT_EQ(Escaped(program.Output()), Escaped(screen));
    EXPECT_EQ(Escaped(program.Errors()), Escaped(""));
}

INSTANTIATE_TEST_SUITE_P(PosixOnly, AtATerminal,
                         testing::Values(KeysRow{{"types_5_and_enter"}, "5\r", "5\r\n"},
                                         KeysRow{{"presses_ctrl_d"}, "\x04", ""}),
                         RowName<KeysRow>);

// ---------------------------------------------------------------------------
// Memory stays bounded whatever is read: tens of MiB of digits, blanks or
// blank lines leave the program waiting, holding little more memory than at
// its first wait (a reader that kept what it read would hold it all).

struct FloodRow : Named<FloodRow>
{
    char fill;
    // Typed after the flood, it ends the wait; empty: the input is closed.
    std::string ended_by;
};

class Flood : public testing::TestWithParam<FloodRow>
{
};

// Under Wine every byte crosses Wine's own layers, about four times slower:
// a quarter of the flood keeps each case within a few seconds there, and is
// still twice what the memory bound allows to grow.
std::size_t FloodBytes()
{
    return OnWindows() ? std::size_t{8} << 20 : std::size_t{32} << 20;
}
constexpr long kMaxGrowthKiB = 4096; // 4 MiB

TEST_P(Flood, KeepsWaitingInBoundedMemory)
{
    const FloodRow& row = GetParam();
    RunningProgram program({});
    ASSERT_TRUE(program.WaitsForInput());
    const std::optional<long> at_first_wait = program.PeakResidentKiB();
    ASSERT_TRUE(at_first_wait.has_value()) << "no memory figure for the waiting program";

    const std::size_t flood_bytes = FloodBytes();
    program.Type(std::string(flood_bytes, row.fill));
    ASSERT_TRUE(program.WaitsForInput())
        << "stopped waiting within " << flood_bytes << " bytes of " << Escaped({&row.fill, 1});
    const std::optional<long> after_flood = program.PeakResidentKiB();
    ASSERT_TRUE(after_flood.has_value()) << "no memory figure for the waiting program";
    EXPECT_LE(*after_flood - *at_first_wait, kMaxGrowthKiB)
        << "peak resident memory went from " << *at_first_wait << " KiB to " << *after_flood
        << " KiB while reading " << flood_bytes << " bytes";

    if (row.ended_by.empty()) {
        program.EndInput();
    } else {
        program.Type(row.ended_by);
    }
    ExpectEndsCleanly(program, Greeting());
}

INSTANTIATE_TEST_SUITE_P(Greeting, Flood,
                         testing::Values(
                             // A number far too large: the read fails once it ends.
                             FloodRow{{"digits_then_line_feed"}, '9', "\n"},
                             FloodRow{{"blanks_then_number"}, ' ', "5\n"},
                             FloodRow{{"blank_lines_then_end_of_input"}, '\n', ""}),
                         RowName<FloodRow>);

// ---------------------------------------------------------------------------
// Whatever arrives before the end of input, the outcome is the same.

std::string RandomInput(std::mt19937& random)
{
    // Mostly the characters that steer the read (digits, signs, white
    // space), sometimes any byte at all.
    static const std::string kSteering = "0123456789+- \t\n\v\f\r";
    std::uniform_int_distribution<std::size_t> length(0, 24);
    std::uniform_int_distribution<std::size_t> steering(0, kSteering.size() - 1);
    std::uniform_int_distribution<int> any_byte(0, 255);
    std::bernoulli_distribution pick_steering(0.8);
    std::string input(length(random), '\0');
    for (char& c : input) {
        c = pick_steering(random) ? kSteering[steering(random)]
                                  : static_cast<char>(static_cast<std::uint8_t>(any_byte(random)));
    }
    return input;
}

// 300 inputs from one seed, run in slices so that a runner with several
// jobs or shards shares them out. Every slice walks the same stream, so run
// N is always the same input, whichever slice runs it.
constexpr std::uint32_t kRandomSeed = 20261215;
constexpr int kRandomRuns = 300;
constexpr int kRandomSlices = 4;

class RandomInputs : public testing::TestWithParam<int>
{
};

TEST_P(RandomInputs, AlwaysTheGreetingAndStatusZero)
{
    const int first = GetParam() * kRandomRuns / kRandomSlices;
    const int last = (GetParam() + 1) * kRandomRuns / kRandomSlices;
    // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): repeatable on purpose
    std::mt19937 random(kRandomSeed);
    for (int run = 0; run < last; ++run) {
        const std::string input = RandomInput(random);
        if (run < first) {
            continue;
        }
        SCOPED_TRACE("seed " + std::to_string(kRandomSeed) + ", run " + std::to_string(run) +
                     ", input " + Escaped(input));
        RunningProgram program({});
        program.Type(input);
        program.EndInput();
        ExpectEndsCleanly(program, Greeting());
        if (HasFailure()) {
            return; // the first counterexample is the useful one
        }
    }
}

std::string SliceName(const testing::TestParamInfo<int>& slice)
{
    const int first = slice.param * kRandomRuns / kRandomSlices;
    const int last = (slice.param + 1) * kRandomRuns / kRandomSlices - 1;
    return "runs_" + std::to_string(first) + "_to_" + std::to_string(last);
}

INSTANTIATE_TEST_SUITE_P(Greeting, RandomInputs, testing::Range(0, kRandomSlices), SliceName);

} // namespace
} // namespace blackbox
