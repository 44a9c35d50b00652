#include "console_window.hpp"

#include "screen.hpp"
#include "wine.hpp"
#include "x11.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace console {

using namespace std::chrono_literals;

namespace {

// Where the running case's evidence goes: its screenshot (".png") and what
// `wine start` wrote to standard error (".start.log").
std::filesystem::path ArtifactFile(const std::string& extension)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '.');
    return TheConfig().artifacts / (name + extension);
}

std::filesystem::path ScreenshotFile()
{
    return ArtifactFile(".png");
}

std::filesystem::path StartLog()
{
    return ArtifactFile(".start.log");
}

} // namespace

std::string ProgramName()
{
    return TheConfig().program.filename().string();
}

void ConsoleWindow::SetUp()
{
    std::filesystem::remove(ScreenshotFile());
    std::filesystem::remove(StartLog());
}

void ConsoleWindow::TearDown()
{
    if (start_ && !start_->Ended(0s)) {
        // A failed case may leave its programs waiting; the next case needs
        // them gone.
        for (const std::string& name : {ProgramName(), std::string("cmd.exe")}) {
            Capture({TheConfig().wine.string(), TheConfig().helper.string(), "end", name});
        }
        start_->Ended();
    }
    start_.reset();
    // The failures folder keeps what failed cases left, nothing else.
    if (!HasFailure()) {
        std::filesystem::remove(StartLog());
    }
}

void ConsoleWindow::Start(const std::string& target, const std::string& folder)
{
    ASSERT_TRUE(WindowsTitled(wine::ConsoleTitle(ProgramName())).empty() &&
                WindowsTitled(wine::ConsoleTitle("cmd.exe")).empty())
        << "a console window is left from before";
    // Its errors are kept: when no window appears, they are what says why.
    // The run's WINEDEBUG=-all would keep them quiet: the start and what it
    // starts (cmd, conhost, the desktop's process) say Wine's errors and
    // which of its libraries would not load (a display driver), with times.
    std::vector<std::string> command{"env", "WINEDEBUG=+timestamp,err+all,warn+module,fixme-all",
                                     TheConfig().wine.string(), "start", "/wait"};
    if (!folder.empty()) {
        command.insert(command.end(), {"/d", folder});
    }
    command.push_back(target);
    std::filesystem::create_directories(TheConfig().artifacts);
    start_ = std::make_unique<Child>(Launch(command).FixedAddresses().Quiet().Open(
        STDERR_FILENO, StartLog(), O_WRONLY | O_CREAT | O_TRUNC));
}

std::string ConsoleWindow::WindowsFolder()
{
    return wine::WindowsPath(TheConfig().program.parent_path());
}

bool ConsoleWindow::FindWindow(const std::string& program)
{
    const Windows ids = WindowsTitled(wine::ConsoleTitle(program),
                                      [](const Windows& found) { return found.size() == 1; });
    if (ids.size() == 1) {
        window_ = ids[0];
    }
    return !window_.empty();
}

bool ConsoleWindow::Press(const std::vector<std::string>& keys) const
{
    return PressKeys(window_, keys);
}

bool ConsoleWindow::TypeText(const std::string& text) const
{
    return console::TypeText(window_, text);
}

std::string ConsoleWindow::Screenshot() const
{
    return console::Screenshot(window_, ScreenshotFile());
}

std::string ConsoleWindow::Evidence(const ConsoleWatch& watch) const
{
    std::string started = "\nwine start /wait: ";
    if (!start_) {
        started += "not started";
    } else if (start_->Running()) {
        started += "still runs";
    } else {
        started += "ended, " + DescribeStatus(*start_->Ended(0s));
    }
    std::ifstream log(StartLog());
    const std::string errors{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    started += errors.empty() ? ", nothing on standard error" : ", standard error:\n" + errors;
    return "\nthe window's screen buffer, last seen: " + watch.Latest() + Screenshot() + started +
           "\nevery screen seen, in order:\n" + watch.History();
}

std::optional<int> ConsoleWindow::StartedEnded()
{
    return start_->Ended();
}

bool ConsoleWindow::WindowGone() const
{
    return !window_.empty() && console::WindowGone(window_);
}

void ConsoleWindow::GreetsAndEndsOnInput(const std::string& key, const std::string& echo,
                                         const std::vector<std::string>& closing_keys, bool at_once)
{
    ConsoleWatch watch(ProgramName());
    ASSERT_TRUE(FindWindow(ProgramName())) << "no console window appeared" << Evidence(watch);
    // The helper must be watching before any key can end the program.
    ASSERT_TRUE(watch.Attached()) << "the helper could not read the console" << Evidence(watch);

    if (at_once) {
        std::vector<std::string> keys{key};
        keys.insert(keys.end(), closing_keys.begin(), closing_keys.end());
        ASSERT_TRUE(Press(keys)) << "xdotool could not type";
    } else {
        ASSERT_TRUE(watch.Shows(GreetingThen("")))
            << "the window should show a blank line, then the greeting with the cursor right "
               "after it"
            << Evidence(watch);
        ASSERT_TRUE(Press({key})) << "xdotool could not type";
        // The console echoes typed keys only while a read is pending: the
        // echo proves that the program waits.
        ASSERT_TRUE(watch.Shows(GreetingThen(echo)))
            << "the key typed should be echoed after the greeting while the program waits"
            << Evidence(watch);
        ASSERT_TRUE(Press(closing_keys)) << "xdotool could not type";
    }

    const std::optional<int> status = StartedEnded();
    ASSERT_TRUE(status) << "the program still runs after its input was typed" << Evidence(watch);
    EXPECT_EQ(DescribeStatus(*status), "exit 0")
        << "the program's exit status, as start /wait returns it" << Evidence(watch);
    ASSERT_TRUE(watch.SawEnd()) << "the helper did not see the program end" << watch.History();
    EXPECT_EQ(watch.Current(), AfterEnter(GreetingThen(echo).rows))
        << "what the window showed as the program ended" << Evidence(watch);
    EXPECT_TRUE(WindowGone()) << "the window stays open after the program ended" << Evidence(watch);
}

} // namespace console
