// The Windows program at a console, as a person meets it: in the window a
// double-click opens, typed at a command prompt, and in a terminal. Every
// wait is for a condition seen on the screen or in the process table, with a
// generous deadline.
#include "runner.hpp"
#include "screen.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace console {
namespace {

using namespace std::chrono_literals;

const std::string kHello = "hello world 0";

// `rows`, with the cursor at the end of the last one.
Screen CursorAfter(std::vector<std::string> rows)
{
    const int row = static_cast<int>(rows.size()) - 1;
    const int column = static_cast<int>(rows.back().size());
    return Screen{.rows = std::move(rows), .column = column, .row = row};
}

// A blank line, then the greeting with `echo` typed after it and the cursor
// right after that: what the program shows while it waits.
Screen GreetingThen(const std::string& echo)
{
    return CursorAfter({"", kHello + echo});
}

// What is left once Enter ended the wait: the cursor at the start of the
// next row.
Screen AfterEnter(std::vector<std::string> rows)
{
    rows.emplace_back();
    return CursorAfter(std::move(rows));
}

std::string ProgramName()
{
    return TheConfig().program.filename().string();
}

// ---------------------------------------------------------------------------
// Console windows on the virtual display: the one a double-click opens, and
// a command prompt's.

class ConsoleWindow : public testing::Test
{
protected:
    void TearDown() override
    {
        if (start_ && !start_->Ended(0s)) {
            // A failed case may leave its programs waiting; the next case
            // needs them gone.
            for (const std::string& name : {ProgramName(), std::string("cmd.exe")}) {
                Capture({TheConfig().wine.string(), TheConfig().helper.string(), "end", name});
            }
            start_->Ended();
        }
        start_.reset();
    }

    // Starts `program` as Explorer does on a double-click (ShellExecuteEx),
    // which opens a new console window for a console program, in the
    // program's folder; /wait hands back its exit status. `program` is a
    // Unix path, or a Windows one with `windows_path`.
    void Start(const std::string& program, bool windows_path = false)
    {
        ASSERT_TRUE(Windows(ProgramName()).empty() && Windows("cmd.exe").empty())
            << "a console window is left from before";
        std::vector<std::string> command{TheConfig().wine.string(), "start", "/wait", "/d",
                                         WindowsFolder()};
        if (!windows_path) {
            command.emplace_back("/unix");
        }
        command.push_back(program);
        start_ = std::make_unique<Child>(Launch(command).FixedAddresses().Quiet());
    }

    // The program's folder as a Windows path (Wine maps / to Z:).
    static std::string WindowsFolder()
    {
        std::string folder = "Z:" + TheConfig().program.parent_path().string();
        std::replace(folder.begin(), folder.end(), '/', '\\');
        return folder;
    }

    // The ids of the console windows of `program`: Wine titles one with the
    // Windows path of the program it was opened for.
    static std::vector<std::string> Windows(std::string program)
    {
        const size_t dot = program.rfind('.');
        if (dot != std::string::npos) {
            program.insert(dot, "\\");
        }
        // xdotool fails when nothing matches.
        const std::optional<std::string> found =
            Capture({"xdotool", "search", "--name", "\\\\" + program + "$"});
        std::vector<std::string> ids;
        std::istringstream lines(found.value_or(""));
        for (std::string id; std::getline(lines, id);) {
            ids.push_back(id);
        }
        return ids;
    }

    bool FindWindow(const std::string& program)
    {
        return Eventually([&] {
            const std::vector<std::string> ids = Windows(program);
            if (ids.size() == 1) {
                window_ = ids[0];
            }
            return !window_.empty();
        });
    }

    // There is no window manager, so the window cannot be activated; input
    // focus is enough for the keys to reach it. `keys` are xdotool key
    // names ("5", "Return", "ctrl+z").
    [[nodiscard]] bool Press(const std::vector<std::string>& keys) const
    {
        std::vector<std::string> command{"xdotool", "key"};
        command.insert(command.end(), keys.begin(), keys.end());
        return Focus() && Capture(command);
    }

    // Types `text` character by character, as a person at the keyboard.
    [[nodiscard]] bool TypeText(const std::string& text) const
    {
        return Focus() && Capture({"xdotool", "type", text});
    }

    // What the window showed last, and a screenshot of it next to the
    // test's output, for a person to look at.
    [[nodiscard]] std::string Evidence(const ConsoleWatch& watch) const
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::replace(name.begin(), name.end(), '/', '.');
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

    // The exit status of what Start() started, once it has ended (see
    // Child::Ended).
    std::optional<int> StartedEnded() { return start_->Ended(); }

    // True once no console window of `program` is left.
    static bool WindowGone(const std::string& program)
    {
        return Eventually([&] { return Windows(program).empty(); });
    }

private:
    [[nodiscard]] bool Focus() const
    {
        return Capture({"xdotool", "windowfocus", "--sync", window_}).has_value();
    }

    std::unique_ptr<Child> start_;
    std::string window_;
};

// The window a double-click opens.
struct WindowCase
{
    std::string name;
    std::string key;                       // xdotool's name of the key typed first
    std::string echo;                      // what the console shows for it after the 0
    std::vector<std::string> closing_keys; // typed once that echo shows
    // All keys typed as soon as the window exists, usually before the
    // program reads: the console must keep them for the read.
    bool typed_ahead = false;
};

void PrintTo(const WindowCase& c, std::ostream* out)
{
    *out << c.name;
}

class Window : public ConsoleWindow, public testing::WithParamInterface<WindowCase>
{
};

TEST_P(Window, ShowsTheGreetingAndEndsOnInput)
{
    const WindowCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(TheConfig().program.string()));
    ConsoleWatch watch(ProgramName());
    ASSERT_TRUE(FindWindow(ProgramName())) << "no console window appeared" << Evidence(watch);
    // The helper must be watching before any key can end the program.
    ASSERT_TRUE(watch.Attached()) << "the helper could not read the console" << Evidence(watch);

    if (c.typed_ahead) {
        std::vector<std::string> keys{c.key};
        keys.insert(keys.end(), c.closing_keys.begin(), c.closing_keys.end());
        ASSERT_TRUE(Press(keys)) << "xdotool could not type";
    } else {
        ASSERT_TRUE(watch.Shows(GreetingThen("")))
            << "the window should show a blank line, then \"hello world 0\" with the cursor "
               "right after the 0"
            << Evidence(watch);
        ASSERT_TRUE(Press({c.key})) << "xdotool could not type";
        // The console echoes typed keys only while a read is pending: the
        // echo proves that the program waits.
        ASSERT_TRUE(watch.Shows(GreetingThen(c.echo)))
            << "the key typed should be echoed after the 0 while the program waits"
            << Evidence(watch);
        ASSERT_TRUE(Press(c.closing_keys)) << "xdotool could not type";
    }

    const std::optional<int> status = StartedEnded();
    ASSERT_TRUE(status) << "the program still runs after its input was typed" << Evidence(watch);
    EXPECT_EQ(DescribeStatus(*status), "exit 0")
        << "the program's exit status, as start /wait returns it" << Evidence(watch);
    ASSERT_TRUE(watch.SawEnd()) << "the helper did not see the program end" << watch.History();
    EXPECT_EQ(watch.Current(), AfterEnter({"", kHello + c.echo}))
        << "what the window showed as the program ended" << Evidence(watch);
    EXPECT_TRUE(WindowGone(ProgramName()))
        << "the window stays open after the program ended" << Evidence(watch);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Window,
    testing::Values(
        WindowCase{.name = "number_and_enter", .key = "5", .echo = "5", .closing_keys = {"Return"}},
        WindowCase{.name = "letter_and_enter", .key = "x", .echo = "x", .closing_keys = {"Return"}},
        WindowCase{
            .name = "ctrl_z_and_enter", .key = "ctrl+z", .echo = "^Z", .closing_keys = {"Return"}},
        WindowCase{.name = "typed_before_the_read",
                   .key = "5",
                   .echo = "5",
                   .closing_keys = {"Return"},
                   .typed_ahead = true}),
    [](const testing::TestParamInfo<WindowCase>& row) { return row.param.name; });

// A command prompt, as a person opens one, with the program's name typed at
// its prompt: the program runs in cmd's own window, and cmd takes over
// again once it ends.
class CommandPrompt : public ConsoleWindow
{
};

TEST_F(CommandPrompt, RunsTheProgramByNameAndShowsItsStatus)
{
    ASSERT_NO_FATAL_FAILURE(Start("cmd.exe", true));
    ConsoleWatch watch("cmd.exe");
    ASSERT_TRUE(FindWindow("cmd.exe")) << "no command prompt window appeared" << Evidence(watch);
    ASSERT_TRUE(watch.Attached()) << "the helper could not read the console" << Evidence(watch);

    // Whatever cmd shows above its first prompt stays as it is.
    const std::string prompt = WindowsFolder() + ">";
    ASSERT_TRUE(watch.Shows([&](const Screen& screen) {
        return !screen.rows.empty() && screen.rows.back() == prompt &&
               screen == CursorAfter(screen.rows);
    })) << "cmd's prompt, "
        << prompt << ", should show with the cursor after it" << Evidence(watch);
    std::vector<std::string> rows = watch.Current().rows;
    rows.pop_back();
    const auto then = [&rows](std::vector<std::string> more) {
        std::vector<std::string> all = rows;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };

    const std::string name = TheConfig().program.stem().string();
    ASSERT_TRUE(TypeText(name) && Press({"Return"})) << "xdotool could not type";
    ASSERT_TRUE(watch.Shows(CursorAfter(then({prompt + name, "", kHello}))))
        << "below the command typed: a blank line, then \"hello world 0\" with the cursor right "
           "after the 0"
        << Evidence(watch);
    ASSERT_TRUE(Press({"5"})) << "xdotool could not type";
    ASSERT_TRUE(watch.Shows(CursorAfter(then({prompt + name, "", kHello + "5"}))))
        << "the 5 typed should be echoed after the 0 while the program waits" << Evidence(watch);
    ASSERT_TRUE(Press({"Return"})) << "xdotool could not type";
    ASSERT_TRUE(watch.Shows(CursorAfter(then({prompt + name, "", kHello + "5", "", prompt}))))
        << "once the program has ended, cmd's prompt should come back below it" << Evidence(watch);

    ASSERT_TRUE(TypeText("echo %ERRORLEVEL%") && Press({"Return"})) << "xdotool could not type";
    EXPECT_TRUE(watch.Shows(CursorAfter(then(
        {prompt + name, "", kHello + "5", "", prompt + "echo %ERRORLEVEL%", "0", "", prompt}))))
        << "the program's exit status, as cmd shows it, should be 0" << Evidence(watch);

    ASSERT_TRUE(TypeText("exit") && Press({"Return"})) << "xdotool could not type";
    const std::optional<int> status = StartedEnded();
    ASSERT_TRUE(status) << "cmd still runs after exit" << Evidence(watch);
    EXPECT_TRUE(WindowGone("cmd.exe"))
        << "the window stays open after cmd ended" << Evidence(watch);
}

// ---------------------------------------------------------------------------
// The console inside a terminal: Wine's console host draws it on the
// terminal with escape sequences, so a rendered screen is compared.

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
        master_ = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
        ASSERT_GE(master_.Get(), 0);
        ASSERT_EQ(::grantpt(master_.Get()), 0);
        ASSERT_EQ(::unlockpt(master_.Get()), 0);
        const winsize size{.ws_row = kRows, .ws_col = kColumns, .ws_xpixel = 0, .ws_ypixel = 0};
        ASSERT_EQ(::ioctl(master_.Get(), TIOCSWINSZ, &size), 0);
        // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread
        const char* slave = ::ptsname(master_.Get());
        ASSERT_NE(slave, nullptr);
        slave_path_ = slave;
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
    std::string slave_path_;
    RenderedTerminal shown_{kRows, kColumns};
};

TEST_P(AtATerminal, ShowsTheGreetingAndEndsOnInput)
{
    const std::unique_ptr<Child> wine = StartAtTerminal();

    // Wine switches the terminal to raw mode only while a console read is
    // pending. Keys typed before that made Wine 8.0's Unix-side process hang
    // after the program had ended, so nothing is typed until then.
    ASSERT_TRUE(Eventually([&] {
        Pump();
        return InRawMode() || !wine->Running();
    }));
    ASSERT_TRUE(wine->Running()) << "the program ended without reading the console ("
                                 << DescribeStatus(*wine->Ended(0s)) << ")" << Evidence();
    ASSERT_TRUE(Eventually([&] {
        Pump();
        return Shown() == GreetingThen("");
    })) << "the terminal should show a blank line, then \"hello world 0\" with the cursor right "
           "after the 0"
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
        ASSERT_TRUE(wine->Running() && InRawMode())
            << "the program should still be waiting" << Evidence();
    }
    FAIL() << "the last step of a case must end the program";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AtATerminal,
    testing::Values(
        TerminalCase{"number_and_enter",
                     {{"5", GreetingThen("5")}, {"\r", AfterEnter({"", kHello + "5"}), true}}},
        TerminalCase{"letter_and_enter",
                     {{"x", GreetingThen("x")}, {"\r", AfterEnter({"", kHello + "x"}), true}}},
        // Wine 8 drops Ctrl+Z typed at a terminal before the console sees
        // it (in a window it ends the read): the Enter after it is only a
        // line break, which a read of a number passes over, so the program
        // waits on, and a letter then ends it. A Wine that changes this
        // fails here, to be looked at.
        TerminalCase{"ctrl_z_is_dropped_by_wine8",
                     {{"\x1a\r", AfterEnter({"", kHello})},
                      {"x", CursorAfter({"", kHello, "x"})},
                      {"\r", AfterEnter({"", kHello, "x"}), true}}}),
    [](const testing::TestParamInfo<TerminalCase>& row) { return row.param.name; });

} // namespace
} // namespace console
