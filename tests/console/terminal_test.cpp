// The console inside a terminal (wine greeting.exe on a pseudo-terminal):
// Wine's console host draws it on the terminal with escape sequences, so
// the screen a terminal emulator renders from them is compared.
#include "rendered_terminal.hpp"
#include "runner.hpp"
#include "screen.hpp"
#include "wine.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

namespace console {
namespace {

using namespace std::chrono_literals;

// Bytes typed at the terminal, and what the screen shows afterwards.
struct TerminalStep
{
    std::string keys;
    Screen screen;
    bool ends = false; // whether these keys end the program
};

struct TerminalCase
{
    std::string name;
    std::vector<TerminalStep> steps;
};

void PrintTo(const TerminalCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr int kRows = 24;
constexpr int kColumns = 80;

class AtATerminal : public testing::TestWithParam<TerminalCase>
{
protected:
    void SetUp() override
    {
        support::Terminal terminal = support::OpenTerminal();
        master_ = std::move(terminal.master);
        support::SetNonBlocking(master_);
        const winsize size{.ws_row = kRows, .ws_col = kColumns, .ws_xpixel = 0, .ws_ypixel = 0};
        ASSERT_EQ(::ioctl(master_.Get(), TIOCSWINSZ, &size), 0);
        // Only the program holds the terminal open, so that its end shows.
        slave_path_ = terminal.slave_path;
    }

    // Hands what reached the terminal to the emulator.
    void Pump()
    {
        std::string bytes;
        ReadAvailable(master_, bytes);
        shown_.Feed(bytes);
    }

    [[nodiscard]] bool Type(std::string_view keys) const
    {
        return ::write(master_.Get(), keys.data(), keys.size()) ==
               static_cast<ssize_t>(keys.size());
    }

    [[nodiscard]] bool ReadPending() const { return wine::ReadingTheTerminal(master_); }

    [[nodiscard]] std::string Evidence() const
    {
        return "\nthe terminal shows: " + Describe(shown_.Shown()) +
               "bytes received: " + shown_.Received();
    }

    // Starts the program under Wine with the terminal as its standard
    // streams and controlling terminal.
    [[nodiscard]] std::unique_ptr<Child> StartAtTerminal() const
    {
        return std::make_unique<Child>(
            Launch({TheConfig().wine.string(), TheConfig().program.string()})
                .FixedAddresses()
                .NewSession()
                .Open(0, slave_path_, O_RDWR)
                .Dup(0, 1)
                .Dup(0, 2));
    }

    [[nodiscard]] Screen Shown() const { return shown_.Shown(); }

private:
    Fd master_;
    std::filesystem::path slave_path_;
    RenderedTerminal shown_{kRows, kColumns};
};

TEST_P(AtATerminal, ShowsTheGreetingAndEndsOnInput)
{
    const std::unique_ptr<Child> wine = StartAtTerminal();

    // Nothing is typed until the read is pending (wine.hpp says why).
    ASSERT_TRUE(Eventually([&] {
        Pump();
        return ReadPending() || !wine->Running();
    }));
    ASSERT_TRUE(wine->Running()) << "the program ended without reading the console ("
                                 << DescribeStatus(*wine->Ended(0s)) << ")" << Evidence();
    ASSERT_TRUE(Eventually([&] {
        Pump();
        return Shown() == GreetingThen("");
    })) << "the terminal should show a blank line, then the greeting with the cursor right "
           "after it"
        << Evidence();

    for (const TerminalStep& step : GetParam().steps) {
        SCOPED_TRACE("after typing " + Escaped(step.keys));
        ASSERT_TRUE(Type(step.keys));
        if (step.ends) {
            const std::optional<int> status = wine->Ended();
            ASSERT_TRUE(status) << "the program still runs" << Evidence();
            EXPECT_EQ(DescribeStatus(*status), "exit 0") << Evidence();
            EXPECT_TRUE(Eventually([&] {
                Pump();
                return Shown() == step.screen;
            })) << "expected: "
                << Describe(step.screen) << Evidence();
            return;
        }
        // The echo appears only while the read is pending: once the screen
        // shows it, the program has taken these keys and still waits.
        ASSERT_TRUE(Eventually([&] {
            Pump();
            return Shown() == step.screen || !wine->Running();
        }));
        ASSERT_EQ(Shown(), step.screen) << "expected: " << Describe(step.screen) << Evidence();
        ASSERT_TRUE(wine->Running() && ReadPending())
            << "the program should still be waiting" << Evidence();
    }
    FAIL() << "the last step of a case must end the program";
}

// The greeting's rows, then `more` rows; the cursor after the last.
Screen GreetingAnd(const std::vector<std::string>& more)
{
    std::vector<std::string> rows = GreetingRows();
    rows.insert(rows.end(), more.begin(), more.end());
    return CursorAfter(rows);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AtATerminal,
    testing::Values(
        TerminalCase{"number_and_enter",
                     {{"5", GreetingThen("5")}, {"\r", AfterEnter(GreetingThen("5").rows), true}}},
        TerminalCase{"letter_and_enter",
                     {{"x", GreetingThen("x")}, {"\r", AfterEnter(GreetingThen("x").rows), true}}},
        // The Enter after the dropped Ctrl+Z (wine.hpp) is only a line
        // break, so the program waits on, and a letter then ends it.
        TerminalCase{"ctrl_z_is_dropped_by_wine8",
                     {{"\x1a\r", AfterEnter(GreetingRows())},
                      {"x", GreetingAnd({"x"})},
                      {"\r", AfterEnter(GreetingAnd({"x"}).rows), true}}}),
    [](const testing::TestParamInfo<TerminalCase>& row) { return row.param.name; });

} // namespace
} // namespace console
