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
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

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

// A tool that failed: no answer about windows, the registry or folders, so
// the case fails with what the tool said.
std::runtime_error ToolFailed(const std::string& command, const Ran& ran)
{
    return std::runtime_error(command + " failed: " + ran.Describe());
}

// The ids of the windows whose title matches `pattern`, or why xdotool
// could not say.
struct Search
{
    std::vector<std::string> ids;
    std::string failure;
};

// One search. xdotool exits 1 both when nothing matches (saying nothing)
// and when it fails (saying why on standard error): only the first means
// "none". A window that goes while xdotool reads it fails the search with
// X's BadWindow: that search is made again.
Search SearchTitled(const std::string& pattern)
{
    Ran search;
    for (int attempt = 0; attempt < 10; ++attempt) {
        search = support::Run({"xdotool", "search", "--name", pattern});
        if (!search.Exited(1) || search.err.find("BadWindow") == std::string::npos) {
            break;
        }
    }
    Search found;
    const bool none = search.Exited(1) && search.out.empty() && search.err.empty();
    if (!search.Exited(0) && !none) {
        found.failure = "xdotool search --name " + pattern + " failed: " + search.Describe();
        return found;
    }
    std::istringstream lines(search.out);
    for (std::string id; std::getline(lines, id);) {
        found.ids.push_back(id);
    }
    return found;
}

// Searches until `enough` holds for the windows found, or the patience has
// passed, and gives the last ones found. A display busy under load may
// refuse xdotool for a moment, so a failed search is made again; one that
// never answers fails the case with what xdotool said, never as "no
// window".
std::vector<std::string> WindowsTitled(
    const std::string& pattern, const std::function<bool(const std::vector<std::string>&)>& enough =
                                    [](const std::vector<std::string>& /*ids*/) { return true; })
{
    Search last;
    Eventually([&] {
        last = SearchTitled(pattern);
        return last.failure.empty() && enough(last.ids);
    });
    if (!last.failure.empty()) {
        throw std::runtime_error(last.failure);
    }
    return last.ids;
}

// Whether the window with this id still exists, once X has answered:
// asking for its title fails with X's BadWindow once it is gone. nullopt,
// with `failure`, if xdotool failed otherwise.
std::optional<bool> WindowExists(const std::string& id, std::string& failure)
{
    const Ran name = support::Run({"xdotool", "getwindowname", id});
    if (name.Exited(0)) {
        return true;
    }
    if (name.Exited(1) && name.err.find("BadWindow") != std::string::npos) {
        return false;
    }
    failure = "xdotool getwindowname " + id + " failed: " + name.Describe();
    return std::nullopt;
}

// A Unix path as Wine names it (Wine maps / to Z:).
std::string WindowsPath(const std::filesystem::path& path)
{
    std::string windows = "Z:" + path.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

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

    // Opens `target` as Explorer does on a double-click (ShellExecuteEx),
    // which opens a new console window for a console program and follows a
    // shortcut; /wait hands back the exit status of what it started.
    // `target` is a Windows path; `folder`, if given, the folder it starts
    // in (else the program's own, or the shortcut's).
    void Start(const std::string& target, const std::string& folder = "")
    {
        ASSERT_TRUE(WindowsTitled(TitleOf(ProgramName())).empty() &&
                    WindowsTitled(TitleOf("cmd.exe")).empty())
            << "a console window is left from before";
        std::vector<std::string> command{TheConfig().wine.string(), "start", "/wait"};
        if (!folder.empty()) {
            command.insert(command.end(), {"/d", folder});
        }
        command.push_back(target);
        start_ = std::make_unique<Child>(Launch(command).FixedAddresses().Quiet());
    }

    // The program's folder, as Windows names it.
    static std::string WindowsFolder() { return WindowsPath(TheConfig().program.parent_path()); }

    // Wine titles a console window with the Windows path of the program it
    // was opened for: a pattern for `program`'s.
    static std::string TitleOf(std::string program)
    {
        const size_t dot = program.rfind('.');
        if (dot != std::string::npos) {
            program.insert(dot, "\\");
        }
        return "\\\\" + program + "$";
    }

    // Waits for the one console window of `program` and follows it from
    // then on by its id.
    bool FindWindow(const std::string& program)
    {
        const std::vector<std::string> ids =
            WindowsTitled(TitleOf(program),
                          [](const std::vector<std::string>& found) { return found.size() == 1; });
        if (ids.size() == 1) {
            window_ = ids[0];
        }
        return !window_.empty();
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

    // A screenshot of the followed window (of the whole display once it is
    // gone) next to the test's output, for a person to look at.
    [[nodiscard]] std::string Screenshot() const
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::replace(name.begin(), name.end(), '/', '.');
        const std::filesystem::path shot = TheConfig().artifacts / (name + ".png");
        std::filesystem::create_directories(TheConfig().artifacts);
        const bool saved =
            (!window_.empty() && Capture({"import", "-window", window_, shot.string()})) ||
            Capture({"import", "-window", "root", shot.string()});
        return saved ? "screenshot: " + shot.string() : "(import could not take a screenshot)";
    }

    // What the window showed last, and the screenshot.
    [[nodiscard]] std::string Evidence(const ConsoleWatch& watch) const
    {
        return "\nthe window's screen buffer, last seen: " + watch.Latest() + Screenshot() +
               "\nevery screen seen, in order:\n" + watch.History();
    }

    // The exit status of what Start() started, once it has ended (see
    // Child::Ended).
    std::optional<int> StartedEnded() { return start_->Ended(); }

    // True once the window found by FindWindow() is gone.
    [[nodiscard]] bool WindowGone() const
    {
        if (window_.empty()) {
            return false;
        }
        std::optional<bool> exists;
        std::string failure;
        Eventually([&] {
            exists = WindowExists(window_, failure);
            return exists == false;
        });
        if (!exists) {
            throw std::runtime_error(failure);
        }
        return !*exists;
    }

    // The blank row and the greeting, the echo of `key`, then `closing_keys`
    // end the program with status 0 and close its window; or, `at_once`,
    // all keys typed together as soon as the window exists.
    void GreetsAndEndsOnInput(const std::string& key, const std::string& echo,
                              const std::vector<std::string>& closing_keys, bool at_once = false)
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
                << "the window should show a blank line, then \"hello world 0\" with the cursor "
                   "right after the 0"
                << Evidence(watch);
            ASSERT_TRUE(Press({key})) << "xdotool could not type";
            // The console echoes typed keys only while a read is pending: the
            // echo proves that the program waits.
            ASSERT_TRUE(watch.Shows(GreetingThen(echo)))
                << "the key typed should be echoed after the 0 while the program waits"
                << Evidence(watch);
            ASSERT_TRUE(Press(closing_keys)) << "xdotool could not type";
        }

        const std::optional<int> status = StartedEnded();
        ASSERT_TRUE(status) << "the program still runs after its input was typed"
                            << Evidence(watch);
        EXPECT_EQ(DescribeStatus(*status), "exit 0")
            << "the program's exit status, as start /wait returns it" << Evidence(watch);
        ASSERT_TRUE(watch.SawEnd()) << "the helper did not see the program end" << watch.History();
        EXPECT_EQ(watch.Current(), AfterEnter({"", kHello + echo}))
            << "what the window showed as the program ended" << Evidence(watch);
        EXPECT_TRUE(WindowGone()) << "the window stays open after the program ended"
                                  << Evidence(watch);
    }

    // A command typed at an open prompt and the rows it leaves below it.
    struct PromptCommand
    {
        std::string command;
        std::vector<std::string> rows;
    };

    // A new command prompt window in `folder` (a Windows path), the
    // program's name typed at its prompt: checked row by row under whatever
    // cmd shows above its first prompt. Then each of `more`, and exit.
    void RunsTheProgramByNameAtANewPrompt(const std::string& folder,
                                          const std::vector<PromptCommand>& more = {})
    {
        ASSERT_NO_FATAL_FAILURE(Start("cmd.exe", folder));
        ConsoleWatch watch("cmd.exe");
        ASSERT_TRUE(FindWindow("cmd.exe"))
            << "no command prompt window appeared" << Evidence(watch);
        ASSERT_TRUE(watch.Attached()) << "the helper could not read the console" << Evidence(watch);

        // Whatever cmd shows above its first prompt stays as it is.
        const std::string prompt = folder + ">";
        ASSERT_TRUE(watch.Shows([&](const Screen& screen) {
            return !screen.rows.empty() && screen.rows.back() == prompt &&
                   screen == CursorAfter(screen.rows);
        })) << "cmd's prompt, "
            << prompt << ", should show with the cursor after it" << Evidence(watch);
        std::vector<std::string> rows = watch.Current().rows;
        rows.pop_back();
        // The rows so far, then `next`.
        const auto then = [&rows](const std::vector<std::string>& next) {
            std::vector<std::string> all = rows;
            all.insert(all.end(), next.begin(), next.end());
            return all;
        };

        const std::string name = TheConfig().program.stem().string();
        ASSERT_TRUE(TypeText(name) && Press({"Return"})) << "xdotool could not type";
        ASSERT_TRUE(watch.Shows(CursorAfter(then({prompt + name, "", kHello}))))
            << "below the command typed: a blank line, then \"hello world 0\" with the cursor "
               "right after the 0"
            << Evidence(watch);
        ASSERT_TRUE(Press({"5"})) << "xdotool could not type";
        ASSERT_TRUE(watch.Shows(CursorAfter(then({prompt + name, "", kHello + "5"}))))
            << "the 5 typed should be echoed after the 0 while the program waits"
            << Evidence(watch);
        ASSERT_TRUE(Press({"Return"})) << "xdotool could not type";
        rows = then({prompt + name, "", kHello + "5", ""});
        ASSERT_TRUE(watch.Shows(CursorAfter(then({prompt}))))
            << "once the program has ended, cmd's prompt should come back below it"
            << Evidence(watch);

        std::vector<PromptCommand> commands{{"echo %ERRORLEVEL%", {"0"}}};
        commands.insert(commands.end(), more.begin(), more.end());
        for (const PromptCommand& typed : commands) {
            ASSERT_TRUE(TypeText(typed.command) && Press({"Return"})) << "xdotool could not type";
            rows.push_back(prompt + typed.command);
            rows.insert(rows.end(), typed.rows.begin(), typed.rows.end());
            rows.emplace_back();
            EXPECT_TRUE(watch.Shows(CursorAfter(then({prompt}))))
                << "what cmd shows for " << typed.command << Evidence(watch);
        }

        ASSERT_TRUE(TypeText("exit") && Press({"Return"})) << "xdotool could not type";
        const std::optional<int> status = StartedEnded();
        ASSERT_TRUE(status) << "cmd still runs after exit" << Evidence(watch);
        EXPECT_TRUE(WindowGone()) << "the window stays open after cmd ended" << Evidence(watch);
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
    // All keys typed together as soon as the window exists, without waiting
    // for the greeting or the echo. Whether they arrive before the program
    // reads is up to the machine: the row proves that keys typed without
    // waiting are all taken, not that they came before the read.
    bool at_once = false;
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
    ASSERT_NO_FATAL_FAILURE(Start(WindowsPath(TheConfig().program), WindowsFolder()));
    GreetsAndEndsOnInput(c.key, c.echo, c.closing_keys, c.at_once);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Window,
    testing::Values(
        WindowCase{.name = "number_and_enter", .key = "5", .echo = "5", .closing_keys = {"Return"}},
        WindowCase{.name = "letter_and_enter", .key = "x", .echo = "x", .closing_keys = {"Return"}},
        WindowCase{
            .name = "ctrl_z_and_enter", .key = "ctrl+z", .echo = "^Z", .closing_keys = {"Return"}},
        WindowCase{.name = "typed_at_once",
                   .key = "5",
                   .echo = "5",
                   .closing_keys = {"Return"},
                   .at_once = true}),
    [](const testing::TestParamInfo<WindowCase>& row) { return row.param.name; });

// A command prompt, as a person opens one, with the program's name typed at
// its prompt in the program's folder: the program runs in cmd's own window,
// and cmd takes over again once it ends.
class CommandPrompt : public ConsoleWindow
{
};

TEST_F(CommandPrompt, RunsTheProgramByNameAndShowsItsStatus)
{
    RunsTheProgramByNameAtANewPrompt(WindowsFolder());
}

// ---------------------------------------------------------------------------
// The Windows Installer package, installed and used as a person would: the
// Start menu shortcut, a new command prompt that finds the program on the
// PATH, Installed apps, an upgrade, a refused downgrade and the uninstall.
// Each case starts and ends with the package uninstalled.

const std::string kEnvironmentKey =
    R"(HKLM\System\CurrentControlSet\Control\Session Manager\Environment)";
const std::string kUninstallKey = R"(HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall)";
// Where 64-bit Windows lists a 32-bit package's product.
const std::string kUninstallKey32 =
    R"(HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall)";
const std::string kProductsKey = R"(HKLM\Software\Classes\Installer\Products)";

// msiexec's status for an install refused or failed (ERROR_INSTALL_FAILURE,
// 1603) as a Unix parent sees it: its low 8 bits.
constexpr int kInstallFailure = 1603 % 256;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Join(const std::vector<std::string>& items, const std::string& separator)
{
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : separator) + item;
    }
    return text;
}

// The version in a package's name: greeting-VERSION-windows-ARCH.msi.
std::string VersionOf(const std::filesystem::path& package)
{
    const std::string name = package.filename().string();
    const size_t start = name.find('-') + 1;
    return name.substr(start, name.find("-windows-") - start);
}

// `reg query KEY /s`: every key below KEY, with its values' data by name.
using Keys = std::map<std::string, std::map<std::string, std::string>>;

class Installer : public ConsoleWindow
{
protected:
    // What an install changes and an uninstall must give back.
    struct State
    {
        std::vector<std::string> path; // the system PATH's entries, empty ones left out
        std::set<std::string> program_files;
        std::set<std::string> start_menu;

        bool operator==(const State& other) const = default;
    };

    void SetUp() override
    {
        ASSERT_FALSE(TheConfig().prefix.empty()) << "WINEPREFIX is not set";
        ASSERT_FALSE(TheConfig().package.empty() || TheConfig().newer_package.empty())
            << "the installer cases need --package and --newer-package";
        if (!Products().empty()) {
            // A run stopped half-way through a case leaves it installed.
            std::cout << "note: greeting was installed before the case; uninstalling it\n";
            UninstallBoth();
        }
        ASSERT_TRUE(Products().empty()) << "greeting is installed before the case";
        DropEmptyPathEntries();
        before_ = Now();
    }

    void TearDown() override
    {
        ConsoleWindow::TearDown();
        if (msiexec_ && !msiexec_->Ended(0s)) {
            Capture({TheConfig().wine.string(), TheConfig().helper.string(), "end", "msiexec.exe"});
        }
        msiexec_.reset();
        // A failed case may leave either version installed.
        if (!Products().empty()) {
            UninstallBoth();
        }
    }

    static void UninstallBoth()
    {
        Msiexec({"/x", WindowsPath(TheConfig().newer_package), "/qn"});
        Msiexec({"/x", WindowsPath(TheConfig().package), "/qn"});
    }

    // Runs `wine PROGRAM ARGUMENTS...` to its end.
    static Ran Wine(const std::string& program, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{TheConfig().wine.string(), program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return support::Run(command, 4 * kPatience);
    }

    static Ran Msiexec(const std::vector<std::string>& arguments)
    {
        return Wine("msiexec", arguments);
    }

    // `may_be_missing`: a key that is not there reads as no keys.
    static Keys Query(const std::string& key, bool may_be_missing = false)
    {
        const Ran query = Wine("reg", {"query", key, "/s"});
        if (may_be_missing && query.Exited(1) &&
            (query.out + query.err).find("Unable to find") != std::string::npos) {
            return {};
        }
        if (!query.Exited(0)) {
            throw ToolFailed("reg query " + key, query);
        }
        Keys keys;
        std::string current;
        std::istringstream lines(query.out);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.rfind("HKEY_", 0) == 0) {
                current = line;
                keys[current];
            } else if (line.rfind("    ", 0) == 0) {
                // "    NAME    TYPE    DATA"
                const size_t type = line.find("    ", 4);
                const size_t data = line.find("    ", type + 4);
                if (type != std::string::npos) {
                    keys[current][line.substr(4, type - 4)] =
                        data == std::string::npos ? "" : line.substr(data + 4);
                }
            }
        }
        return keys;
    }

    // The uninstall entries of greeting, as Installed apps lists them.
    static Keys Products()
    {
        Keys found;
        Keys listed = Query(kUninstallKey);
        // The 32-bit view exists on 64-bit Windows only.
        listed.merge(Query(kUninstallKey32, true));
        for (const auto& [key, values] : listed) {
            const auto name = values.find("DisplayName");
            if (name != values.end() && name->second == "greeting") {
                found[key] = values;
            }
        }
        return found;
    }

    // The system PATH as the registry holds it.
    static std::string SystemPath()
    {
        for (const auto& [key, values] : Query(kEnvironmentKey)) {
            if (key.ends_with("\\Environment") && values.contains("PATH")) {
                return values.at("PATH");
            }
        }
        throw std::runtime_error("the registry holds no system PATH");
    }

    // Its entries, without the empty ones.
    static std::vector<std::string> PathEntries() { return EntriesOf(SystemPath()); }

    static std::vector<std::string> EntriesOf(const std::string& path)
    {
        std::vector<std::string> entries;
        std::istringstream split(path);
        for (std::string entry; std::getline(split, entry, ';');) {
            if (!entry.empty()) {
                entries.push_back(entry);
            }
        }
        return entries;
    }

    // Wine 8's uninstall takes the program's folder out of the PATH but
    // leaves its ';', an empty entry; and Wine 8's cmd stops searching the
    // PATH at an empty entry, silently, so after any uninstall in the
    // prefix an installed program behind it is never found. Windows does
    // neither. Each case starts from a PATH without empty entries, as on
    // Windows, and the uninstall checks compare the PATH's entries.
    static void DropEmptyPathEntries()
    {
        const std::string path = SystemPath();
        const std::string joined = Join(EntriesOf(path), ";");
        if (path == joined) {
            return;
        }
        std::cout << "note: Wine left empty entries in the system PATH (" << path
                  << "); taken out before the case\n";
        const Ran set = Wine("reg", {"add", kEnvironmentKey, "/v", "PATH", "/t", "REG_EXPAND_SZ",
                                     "/d", joined, "/f"});
        if (!set.Exited(0) || SystemPath() != joined) {
            throw ToolFailed("reg add PATH", set);
        }
    }

    // Where a Windows path ("C:\...") is in the prefix.
    static std::filesystem::path UnixPath(std::string windows)
    {
        if (Lower(windows.substr(0, 3)) != "c:\\") {
            return {};
        }
        std::replace(windows.begin(), windows.end(), '\\', '/');
        return TheConfig().prefix / "drive_c" / windows.substr(3);
    }

    // Every file and folder under the prefix's C: folders `roots` (one '*'
    // stands for any one folder), named from C:.
    static std::set<std::string> Tree(const std::vector<std::string>& roots)
    {
        std::set<std::string> found;
        const std::filesystem::path drive = TheConfig().prefix / "drive_c";
        for (const std::string& root : roots) {
            std::vector<std::filesystem::path> tops;
            const size_t star = root.find('*');
            if (star == std::string::npos) {
                tops.push_back(drive / root);
            } else {
                const std::filesystem::path parent = drive / root.substr(0, star);
                for (const auto& entry : std::filesystem::directory_iterator(parent)) {
                    tops.push_back(entry.path() / root.substr(root.find('/', star) + 1));
                }
            }
            for (const std::filesystem::path& top : tops) {
                if (!std::filesystem::exists(top)) {
                    continue;
                }
                for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
                    found.insert(entry.path().lexically_relative(drive).string());
                }
            }
        }
        return found;
    }

    static std::set<std::string> StartMenu()
    {
        return Tree({"ProgramData/Microsoft/Windows/Start Menu",
                     "users/*/AppData/Roaming/Microsoft/Windows/Start Menu"});
    }

    static State Now()
    {
        return State{.path = PathEntries(),
                     .program_files = Tree({"Program Files", "Program Files (x86)"}),
                     .start_menu = StartMenu()};
    }

    // What differs between two states, for failure messages.
    static std::string Changes(const State& from, const State& to)
    {
        std::string text = "\nPATH before: " + Join(from.path, ";") +
                           "\nPATH after:  " + Join(to.path, ";") + "\n";
        const auto sides = [&text](const std::set<std::string>& a, const std::set<std::string>& b,
                                   const std::string& sign) {
            for (const std::string& entry : a) {
                if (!b.contains(entry)) {
                    text += sign;
                    text += " ";
                    text += entry;
                    text += "\n";
                }
            }
        };
        sides(from.program_files, to.program_files, "gone:");
        sides(to.program_files, from.program_files, "new: ");
        sides(from.start_menu, to.start_menu, "gone:");
        sides(to.start_menu, from.start_menu, "new: ");
        return text;
    }

    // Where the package says the program goes: a greeting folder in
    // Program Files, the 32-bit one for a 32-bit program on 64-bit Windows.
    [[nodiscard]] static std::string InstallFolder()
    {
        // Asked once: each Wine start is slow under emulation.
        static const std::string kFolder = AskInstallFolder();
        return kFolder;
    }

    static std::string AskInstallFolder()
    {
        const Ran folders = Wine("cmd", {"/c", "echo %ProgramFiles%;%ProgramFiles(x86)%"});
        if (!folders.Exited(0)) {
            throw ToolFailed("cmd /c echo %ProgramFiles%", folders);
        }
        std::string both = folders.out.substr(0, folders.out.find_first_of("\r\n"));
        const std::string native = both.substr(0, both.find(';'));
        const std::string x86 = both.substr(both.find(';') + 1);
        const bool wow64 = x86 != "%ProgramFiles(x86)%";
        return (ProgramIs32Bit() && wow64 ? x86 : native) + "\\greeting";
    }

    static bool ProgramIs32Bit()
    {
        std::ifstream file(TheConfig().program, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        uint32_t pe = 0;
        std::memcpy(&pe, bytes.data() + 0x3c, sizeof pe);
        uint16_t machine = 0;
        std::memcpy(&machine, bytes.data() + pe + 4, sizeof machine);
        return machine == 0x14c; // IMAGE_FILE_MACHINE_I386
    }

    static std::string Read(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
    }

    // Installs `package` silently, as a deployment tool would.
    static void Install(const std::filesystem::path& package)
    {
        const Ran install = Msiexec({"/i", WindowsPath(package), "/qn"});
        ASSERT_TRUE(install.Exited(0))
            << "msiexec /i " << package << " /qn: " << install.Describe();
    }

    // The install of `version` is complete and listed once: the files in
    // their folder, one PATH entry, one Installed apps entry, one shortcut.
    static void ExpectInstalled(const std::string& version)
    {
        const std::string folder = InstallFolder();
        const std::filesystem::path unix_folder = UnixPath(folder);
        std::set<std::string> files;
        if (std::filesystem::is_directory(unix_folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(unix_folder)) {
                files.insert(entry.path().filename().string());
            }
        }
        EXPECT_EQ(files, (std::set<std::string>{"LICENSE", "README.md", "greeting.exe"}))
            << "what " << folder << " holds";
        EXPECT_TRUE(Read(unix_folder / "greeting.exe") == Read(TheConfig().program))
            << folder << "\\greeting.exe is not the program packaged";

        const std::vector<std::string> path = PathEntries();
        EXPECT_EQ(std::count_if(path.begin(), path.end(),
                                [&](const std::string& entry) {
                                    return Lower(entry) == Lower(folder) ||
                                           Lower(entry) == Lower(folder + "\\");
                                }),
                  1)
            << "the system PATH should hold " << folder << " once: " << Join(path, ";");

        const Keys products = Products();
        ASSERT_EQ(products.size(), 1U) << "Installed apps should list greeting once";
        std::map<std::string, std::string> entry = products.begin()->second;
        EXPECT_EQ(entry["DisplayVersion"], version);
        EXPECT_EQ(entry["Publisher"], "The greeting developers");
        EXPECT_EQ(entry["NoModify"], "0x1") << "Installed apps should offer no Modify";
        EXPECT_EQ(entry["NoRepair"], "0x1") << "Installed apps should offer no Repair";

        // Installed apps shows the icon the product registered.
        std::string icon;
        for (const auto& [key, values] : Query(kProductsKey)) {
            const auto name = values.find("ProductName");
            if (name != values.end() && name->second == "greeting") {
                icon = values.contains("ProductIcon") ? values.at("ProductIcon") : "";
            }
        }
        EXPECT_EQ(Read(UnixPath(icon)).substr(0, 4), std::string("\0\0\1\0", 4))
            << "the product's icon should be an icon file: " << icon;

        const std::vector<std::string> shortcuts = Shortcuts();
        EXPECT_EQ(shortcuts.size(), 1U) << "one Start menu entry: " << Join(shortcuts, ", ");
    }

    // The Start menu's entries for greeting, for all users or the user's
    // (Wine 8 puts a per-machine package's shortcut in the user's).
    static std::vector<std::string> Shortcuts()
    {
        std::vector<std::string> found;
        for (const std::string& entry : StartMenu()) {
            if (std::filesystem::path(entry).filename() == "greeting.lnk") {
                std::string windows = "C:\\" + entry;
                std::replace(windows.begin(), windows.end(), '/', '\\');
                found.push_back(windows);
            }
        }
        return found;
    }

    void UninstallAndExpectAsBefore(const std::filesystem::path& package)
    {
        const Ran uninstall = Msiexec({"/x", WindowsPath(package), "/qn"});
        ASSERT_TRUE(uninstall.Exited(0))
            << "msiexec /x " << package << " /qn: " << uninstall.Describe();
        EXPECT_TRUE(Products().empty()) << "Installed apps still lists greeting";
        const State after = Now();
        EXPECT_TRUE(after == before_)
            << "the uninstall should leave PATH, Program Files and the Start menu as they were"
            << Changes(before_, after);
    }

    // Starts msiexec with `arguments` and hands it back, still running.
    Child& StartMsiexec(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{TheConfig().wine.string(), "msiexec"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        msiexec_ = std::make_unique<Child>(Launch(command).FixedAddresses().Quiet());
        return *msiexec_;
    }

private:
    State before_;
    std::unique_ptr<Child> msiexec_;
};

TEST_F(Installer, InstallsWhereThePackageSaysAndUninstallsCleanly)
{
    ASSERT_NO_FATAL_FAILURE(Install(TheConfig().package));
    ExpectInstalled(VersionOf(TheConfig().package));
    UninstallAndExpectAsBefore(TheConfig().package);
}

TEST_F(Installer, StartMenuEntryOpensTheProgramInItsWindow)
{
    ASSERT_NO_FATAL_FAILURE(Install(TheConfig().package));
    const std::vector<std::string> shortcuts = Shortcuts();
    ASSERT_EQ(shortcuts.size(), 1U) << "one Start menu entry: " << Join(shortcuts, ", ");
    // As the desktop opens an entry: ShellExecuteEx on the shortcut.
    ASSERT_NO_FATAL_FAILURE(Start(shortcuts[0]));
    GreetsAndEndsOnInput("5", "5", {"Return"});
}

TEST_F(Installer, NewCommandPromptRunsTheProgramByName)
{
    ASSERT_NO_FATAL_FAILURE(Install(TheConfig().package));
    // A folder without the program: only the PATH can find it. Wine 8's
    // where.exe is a stub that prints nothing, so cmd's own PATH search,
    // the one it runs `greeting` by, shows which copy that is.
    RunsTheProgramByNameAtANewPrompt("C:\\", {{"for %i in (greeting.exe) do @echo %~$PATH:i",
                                               {InstallFolder() + "\\greeting.exe"}}});
}

TEST_F(Installer, UpgradesInPlaceAndRefusesToGoBack)
{
    ASSERT_NO_FATAL_FAILURE(Install(TheConfig().package));
    ASSERT_NO_FATAL_FAILURE(Install(TheConfig().package));
    {
        SCOPED_TRACE("the same package installed twice");
        ExpectInstalled(VersionOf(TheConfig().package));
    }
    ASSERT_NO_FATAL_FAILURE(Install(TheConfig().newer_package));
    {
        SCOPED_TRACE("after installing " + TheConfig().newer_package.filename().string());
        ExpectInstalled(VersionOf(TheConfig().newer_package));
    }

    // Opened with its basic interface, as a double-click does, the older
    // package says why it does not install.
    Child& older = StartMsiexec({"/i", WindowsPath(TheConfig().package), "/qb"});
    const std::vector<std::string> boxes =
        WindowsTitled("^Install Failed$", [&](const std::vector<std::string>& found) {
            return !found.empty() || !older.Running();
        });
    ASSERT_EQ(boxes.size(), 1U) << "no message box appeared for the older package" << Screenshot();
    const std::optional<std::string> texts = Capture(
        {TheConfig().wine.string(), TheConfig().helper.string(), "texts", "Install Failed"});
    ASSERT_TRUE(texts) << "the helper could not read the message box";
    EXPECT_NE(texts->find("A newer version of greeting is already installed."), std::string::npos)
        << "the message box says: " << *texts << Screenshot();
    ASSERT_TRUE(Capture({"xdotool", "windowfocus", "--sync", boxes[0]}) &&
                Capture({"xdotool", "key", "Return"}))
        << "xdotool could not type";
    const std::optional<int> refused = older.Ended();
    ASSERT_TRUE(refused) << "msiexec still runs after its message was closed";
    EXPECT_EQ(DescribeStatus(*refused), "exit " + std::to_string(kInstallFailure))
        << "msiexec should fail (1603) for the older package";
    {
        SCOPED_TRACE("after the older package was refused");
        ExpectInstalled(VersionOf(TheConfig().newer_package));
    }

    UninstallAndExpectAsBefore(TheConfig().newer_package);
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
