// The Windows program at a console, as a person meets it: in the window a
// double-click opens, and in a terminal. Every wait is for a condition seen
// on the screen or in the process table, with a generous deadline.
#include "processes.hpp"
#include "screen.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cstdlib>
#include <memory>
#include <sstream>

namespace console {
namespace {

using namespace std::chrono_literals;

// A blank line, then the greeting with the cursor right after the 0.
const Screen kGreeting{.rows = {"", "hello world 0"}, .column = 13, .row = 1};

// The greeting with `echo` shown where the cursor was.
Screen GreetingThen(const std::string& echo)
{
    return Screen{.rows = {"", "hello world 0" + echo},
                  .column = kGreeting.column + static_cast<int>(echo.size()),
                  .row = 1};
}

std::string ProgramName()
{
    return TheConfig().program.filename().string();
}

// ---------------------------------------------------------------------------
// The window a double-click opens.

struct WindowCase
{
    std::string name;
    std::vector<std::string> keys_at_once; // typed as soon as the window exists
    std::string key;                       // typed once the greeting shows
    std::string echo;                      // what the console then shows after the 0
    std::vector<std::string> closing_keys; // typed once that echo shows
};

void PrintTo(const WindowCase& c, std::ostream* out)
{
    *out << c.name;
}

class Window : public testing::TestWithParam<WindowCase>
{
protected:
    void TearDown() override
    {
        if (start_ && !start_->Ended(0s)) {
            // A failed case may leave the program waiting; the next case
            // needs it gone.
            Capture({TheConfig().wine.string(), TheConfig().helper.string(), "end", ProgramName()});
            start_->Ended();
        }
        start_.reset();
    }

    // Starts the program as Explorer does on a double-click (ShellExecuteEx),
    // which opens a new console window; /wait returns the program's status.
    void Start()
    {
        ASSERT_TRUE(Windows().empty()) << "a console window is left from before";
        start_ = std::make_unique<Process>(std::vector<std::string>{TheConfig().wine.string(),
                                                                    "start", "/wait", "/unix",
                                                                    TheConfig().program.string()},
                                           -1, -1, -1);
    }

    // The ids of the program's windows: Wine titles a console window with
    // the program's Windows path.
    static std::vector<std::string> Windows()
    {
        std::string pattern = ProgramName();
        const size_t dot = pattern.rfind('.');
        if (dot != std::string::npos) {
            pattern.insert(dot, "\\");
        }
        // xdotool fails when nothing matches.
        const std::optional<std::string> found =
            Capture({"xdotool", "search", "--name", "\\\\" + pattern + "$"});
        std::vector<std::string> ids;
        std::istringstream lines(found.value_or(""));
        for (std::string id; std::getline(lines, id);) {
            ids.push_back(id);
        }
        return ids;
    }

    bool FindWindow()
    {
        return Eventually([&] {
            const std::vector<std::string> ids = Windows();
            if (ids.size() == 1) {
                window_ = ids[0];
            }
            return !window_.empty();
        });
    }

    // There is no window manager, so the window cannot be activated; input
    // focus is enough for the keys to reach it.
    [[nodiscard]] bool Type(const std::vector<std::string>& keys) const
    {
        std::vector<std::string> command{"xdotool", "key"};
        command.insert(command.end(), keys.begin(), keys.end());
        return Capture({"xdotool", "windowfocus", "--sync", window_}) && Capture(command);
    }

    // What the window showed last, and a screenshot of it next to the
    // test's output, for a person to look at.
    [[nodiscard]] std::string Evidence(const ConsoleWatch& watch) const
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name) {
            c = c == '/' ? '.' : c;
        }
        const std::filesystem::path shot = TheConfig().artifacts / (name + ".png");
        std::filesystem::create_directories(TheConfig().artifacts);
        // The whole display once the window is gone.
        const bool saved =
            (!window_.empty() && Capture({"import", "-window", window_, shot.string()})) ||
            Capture({"import", "-window", "root", shot.string()});
        return "\nthe window's screen buffer, last seen: " + watch.Latest() +
               (saved ? "screenshot: " + shot.string() : "(import could not take a screenshot)") +
               "\nevery screen seen, in order:\n" + watch.History();
    }

    // The program's status once it has ended (see Process::Ended).
    std::optional<int> ProgramEnded() { return start_->Ended(); }

private:
    std::unique_ptr<Process> start_;
    std::string window_;
};

TEST_P(Window, ShowsTheGreetingAndEndsOnInput)
{
    const WindowCase& c = GetParam();
    Start();
    ConsoleWatch watch(ProgramName());
    ASSERT_TRUE(FindWindow()) << "no console window appeared" << Evidence(watch);
    // The helper must be watching before any key can end the program.
    ASSERT_TRUE(watch.Attached()) << "the helper could not read the console" << Evidence(watch);

    if (!c.keys_at_once.empty()) {
        // Typed without waiting for the greeting, so usually before the
        // program's read begins: the console must keep them for that read.
        ASSERT_TRUE(Type(c.keys_at_once)) << "xdotool could not type";
    } else {
        ASSERT_TRUE(watch.Shows(kGreeting))
            << "the window should show a blank line, then \"hello world 0\" with the cursor "
               "right after the 0"
            << Evidence(watch);
        ASSERT_TRUE(Type({c.key})) << "xdotool could not type";
        // The console echoes typed keys only while a read is pending: the
        // echo proves that the program waits.
        ASSERT_TRUE(watch.Shows(GreetingThen(c.echo)))
            << "the key typed should be echoed after the 0 while the program waits"
            << Evidence(watch);
        ASSERT_TRUE(Type(c.closing_keys)) << "xdotool could not type";
    }

    const std::optional<int> status = ProgramEnded();
    ASSERT_TRUE(status) << "the program still runs after its input was typed" << Evidence(watch);
    EXPECT_EQ(DescribeStatus(*status), "exit 0")
        << "the program's exit status, as start /wait returns it" << Evidence(watch);
    EXPECT_TRUE(watch.SawEnd()) << "the helper did not see the program end" << watch.History();
    EXPECT_TRUE(Eventually([] { return Windows().empty(); }))
        << "the window stays open after the program ended" << Evidence(watch);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Window,
    testing::Values(
        WindowCase{.name = "number_and_enter", .key = "5", .echo = "5", .closing_keys = {"Return"}},
        WindowCase{.name = "letter_and_enter", .key = "x", .echo = "x", .closing_keys = {"Return"}},
        WindowCase{
            .name = "ctrl_z_and_enter", .key = "ctrl+z", .echo = "^Z", .closing_keys = {"Return"}},
        WindowCase{.name = "typed_before_the_read", .keys_at_once = {"5", "Return"}}),
    [](const testing::TestParamInfo<WindowCase>& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// The console inside a terminal: Wine's console host draws it on the
// terminal with escape sequences, so a rendered screen is compared.

struct TerminalCase
{
    std::string name;
    std::string key;     // typed once the read is pending
    std::string echo;    // what the screen then shows after the 0
    std::string closing; // typed once that echo shows
    bool lost_by_wine8 = false;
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
        master_ = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
        ASSERT_GE(master_.Get(), 0);
        ASSERT_EQ(::grantpt(master_.Get()), 0);
        ASSERT_EQ(::unlockpt(master_.Get()), 0);
        const winsize size{.ws_row = kRows, .ws_col = kColumns, .ws_xpixel = 0, .ws_ypixel = 0};
        ASSERT_EQ(::ioctl(master_.Get(), TIOCSWINSZ, &size), 0);
        // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread
        slave_ = Fd(::open(::ptsname(master_.Get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_GE(slave_.Get(), 0);
    }

    // Hands what reached the terminal to the emulator.
    void Pump()
    {
        std::string bytes;
        ReadAvailable(master_, bytes);
        shown_.Feed(bytes);
    }

    [[nodiscard]] bool InRawMode() const
    {
        termios mode{};
        return ::tcgetattr(master_.Get(), &mode) == 0 && (mode.c_lflag & ICANON) == 0U;
    }

    [[nodiscard]] bool Type(std::string_view keys) const
    {
        return ::write(master_.Get(), keys.data(), keys.size()) ==
               static_cast<ssize_t>(keys.size());
    }

    [[nodiscard]] std::string Evidence() const
    {
        return "\nthe terminal shows: " + Describe(shown_.Shown()) +
               "bytes received: " + shown_.Received();
    }

    // Starts the program under Wine with the terminal as its standard
    // streams and controlling terminal.
    std::unique_ptr<Process> StartAtTerminal()
    {
        auto wine = std::make_unique<Process>(
            std::vector<std::string>{TheConfig().wine.string(), TheConfig().program.string()},
            slave_.Get(), slave_.Get(), slave_.Get(), true);
        slave_.Reset();
        return wine;
    }

    [[nodiscard]] Screen Shown() const { return shown_.Shown(); }

private:
    Fd master_;
    Fd slave_;
    RenderedTerminal shown_{kRows, kColumns};
};

TEST_P(AtATerminal, ShowsTheGreetingAndEndsOnInput)
{
    const TerminalCase& c = GetParam();
    if (c.lost_by_wine8 && TheConfig().wine_version.starts_with("wine-8.")) {
        GTEST_SKIP() << TheConfig().wine_version
                     << " drops Ctrl+Z typed at a terminal before the console sees it, so the "
                        "read goes on; the console window case covers Ctrl+Z";
    }
    const std::unique_ptr<Process> wine = StartAtTerminal();

    // Wine switches the terminal to raw mode only while a console read is
    // pending. Keys typed before that made Wine 8.0's Unix-side process hang
    // after the program had ended, so nothing is typed until then.
    ASSERT_TRUE(Eventually([&] {
        Pump();
        return InRawMode() || wine->Ended(0s);
    }));
    const std::optional<int> early = wine->Ended(0s);
    ASSERT_TRUE(InRawMode()) << "the program ended without reading the console ("
                             << (early ? DescribeStatus(*early) : "still running") << ")"
                             << Evidence();
    ASSERT_TRUE(Eventually([&] {
        Pump();
        return Shown() == kGreeting;
    })) << "the terminal should show a blank line, then \"hello world 0\" with the cursor right "
           "after the 0"
        << Evidence();

    ASSERT_TRUE(Type(c.key));
    ASSERT_TRUE(Eventually([&] {
        Pump();
        return Shown() == GreetingThen(c.echo) || wine->Ended(0s);
    }));
    ASSERT_TRUE(Shown() == GreetingThen(c.echo))
        << "the key typed should be echoed after the 0 while the program waits" << Evidence();

    ASSERT_TRUE(Type(c.closing));
    const std::optional<int> status = wine->Ended();
    ASSERT_TRUE(status) << "the program still runs after its input was typed" << Evidence();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << Evidence();
    // Enter moves the cursor to the start of the next row.
    const Screen after{.rows = {"", "hello world 0" + c.echo, ""}, .column = 0, .row = 2};
    EXPECT_TRUE(Eventually([&] {
        Pump();
        return Shown() == after;
    })) << Evidence();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AtATerminal,
    testing::Values(
        TerminalCase{.name = "number_and_enter", .key = "5", .echo = "5", .closing = "\r"},
        TerminalCase{.name = "letter_and_enter", .key = "x", .echo = "x", .closing = "\r"},
        TerminalCase{.name = "ctrl_z_and_enter",
                     .key = "\x1a",
                     .echo = "^Z",
                     .closing = "\r",
                     .lost_by_wine8 = true}),
    [](const testing::TestParamInfo<TerminalCase>& row) { return row.param.name; });

} // namespace
} // namespace console
