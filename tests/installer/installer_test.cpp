// The Windows Installer package, installed and used as a person would: the
// Start menu shortcut, a new command prompt that finds the program on the
// PATH, Installed apps, an upgrade, a refused downgrade, the other
// processor's package of the same version, the uninstall, and the silent
// install and uninstall a package manager (winget) runs. Each case
// starts from a prefix that holds no trace of greeting (one that does fails
// the case, naming the trace), and leaves it so.
#include "command_prompt.hpp"
#include "console_window.hpp"
#include "registry.hpp"
#include "wine.hpp"
#include "x11.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>

namespace console {
namespace {

using namespace std::chrono_literals;
using registry::Keys;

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

// The version and the processor in a package's name:
// greeting-VERSION-windows-ARCH.msi.
std::string VersionOf(const std::filesystem::path& package)
{
    const std::string name = package.filename().string();
    const size_t start = name.find('-') + 1;
    return name.substr(start, name.find("-windows-") - start);
}

bool For32BitWindows(const std::filesystem::path& package)
{
    return package.stem().string().ends_with("-windows-x86");
}

std::string Read(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
}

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
        ConsoleWindow::SetUp();
        const Config& config = TheConfig();
        ASSERT_FALSE(config.prefix.empty()) << "WINEPREFIX is not set";
        ASSERT_FALSE(config.package.empty() || config.newer_package.empty() ||
                     config.other_package.empty())
            << "the installer cases need --package, --newer-package and --other-package";
        // Whatever an earlier install left would become part of what the
        // uninstall is compared with, and hide a package that leaves things
        // behind: found, it fails the case.
        const std::vector<std::string> traces = Traces();
        ASSERT_TRUE(traces.empty())
            << "the prefix holds greeting before the case:\n  " << Join(traces, "\n  ");
        wine::DropEmptyPathEntries();
        before_ = Now();
    }

    void TearDown() override
    {
        ConsoleWindow::TearDown();
        if (msiexec_ && !msiexec_->Ended(0s)) {
            Capture({TheConfig().wine.string(), TheConfig().helper.string(), "end", "msiexec.exe"});
        }
        msiexec_.reset();
        // A failed case may leave any of the packages installed; what their
        // uninstall leaves, the next case finds.
        if (!Products().empty()) {
            for (const std::filesystem::path& package :
                 {TheConfig().newer_package, TheConfig().package, TheConfig().other_package}) {
                Msiexec({"/x", wine::WindowsPath(package), "/qn"});
            }
        }
    }

    static Ran Msiexec(const std::vector<std::string>& arguments)
    {
        return wine::Run("msiexec", arguments);
    }

    // The uninstall entries of greeting, as Installed apps lists them.
    static Keys Products()
    {
        Keys found;
        Keys listed = registry::Query(kUninstallKey);
        // The 32-bit view exists on 64-bit Windows only.
        listed.merge(registry::Query(kUninstallKey32, true));
        for (const auto& [key, values] : listed) {
            const auto name = values.find("DisplayName");
            if (name != values.end() && name->second == "greeting") {
                found[key] = values;
            }
        }
        return found;
    }

    static std::vector<std::string> PathEntries()
    {
        return registry::EntriesOf(registry::SystemPath());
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

    static std::set<std::string> ProgramFiles()
    {
        return Tree({"Program Files", "Program Files (x86)"});
    }

    static std::set<std::string> StartMenu() { return Tree(wine::StartMenuFolders()); }

    // The Start menu's entries for greeting, as Windows paths.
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

    // Every trace of greeting in the prefix, by name: its Installed apps
    // entries, its files and folders under Program Files, its shortcuts and
    // its PATH entries.
    static std::vector<std::string> Traces()
    {
        std::vector<std::string> traces;
        for (const auto& [key, values] : Products()) {
            traces.push_back("Installed apps: " + key);
        }
        for (const std::string& entry : ProgramFiles()) {
            if (Lower(entry).find("greeting") != std::string::npos) {
                traces.push_back("file: C:/" + entry);
            }
        }
        for (const std::string& shortcut : Shortcuts()) {
            traces.push_back("shortcut: " + shortcut);
        }
        for (const std::string& entry : PathEntries()) {
            if (Lower(entry).find("greeting") != std::string::npos) {
                traces.push_back("PATH entry: " + entry);
            }
        }
        return traces;
    }

    static State Now()
    {
        return State{
            .path = PathEntries(), .program_files = ProgramFiles(), .start_menu = StartMenu()};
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

    // Whether the prefix is 64-bit Windows, which runs 32-bit programs from
    // a Program Files (x86) of their own.
    static bool Windows64()
    {
        static const bool kWindows64 = [] {
            const Ran folders = wine::Run("cmd", {"/c", "echo %ProgramFiles(x86)%"});
            if (!folders.Exited(0)) {
                throw ToolFailed("cmd /c echo %ProgramFiles(x86)%", folders);
            }
            return folders.out.find("%ProgramFiles(x86)%") == std::string::npos;
        }();
        return kWindows64;
    }

    // Where a package says its program goes: a greeting folder in Program
    // Files, the 32-bit one for a 32-bit package on 64-bit Windows.
    static std::string InstallFolder(const std::filesystem::path& package)
    {
        // Asked once: each Wine start is slow under emulation.
        static const std::map<bool, std::string> kFolders = [] {
            const Ran folders = wine::Run("cmd", {"/c", "echo %ProgramFiles%;%ProgramFiles(x86)%"});
            if (!folders.Exited(0)) {
                throw ToolFailed("cmd /c echo %ProgramFiles%", folders);
            }
            const std::string both = folders.out.substr(0, folders.out.find_first_of("\r\n"));
            const std::string native = both.substr(0, both.find(';'));
            const std::string x86 = both.substr(both.find(';') + 1);
            return std::map<bool, std::string>{{false, native + "\\greeting"},
                                               {true, x86 + "\\greeting"}};
        }();
        return kFolders.at(For32BitWindows(package) && Windows64());
    }

    // Installs `package` silently, as a deployment tool would.
    static void Install(const std::filesystem::path& package)
    {
        const Ran install = Msiexec({"/i", wine::WindowsPath(package), "/qn"});
        ASSERT_TRUE(install.Exited(0))
            << "msiexec /i " << package << " /qn: " << install.Describe();
    }

    // The install of `package` is complete and listed once: the files in
    // its folder, one PATH entry, one Installed apps entry, one shortcut.
    static void ExpectInstalled(const std::filesystem::path& package)
    {
        const std::string folder = InstallFolder(package);
        const std::filesystem::path unix_folder = UnixPath(folder);
        std::set<std::string> files;
        if (std::filesystem::is_directory(unix_folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(unix_folder)) {
                files.insert(entry.path().filename().string());
            }
        }
        EXPECT_EQ(files, (std::set<std::string>{"LICENSE", "README.md", "THIRD-PARTY-NOTICES",
                                                "greeting.exe"}))
            << "what " << folder << " holds";
        EXPECT_TRUE(Read(unix_folder / "greeting.exe") == Read(TheConfig().program))
            << folder << "\\greeting.exe is not the program packaged";

        const std::vector<std::string> path = PathEntries();
        EXPECT_EQ(std::count_if(path.begin(), path.end(),
                                [&](const std::string& entry) {
                                    return Lower(entry).find("greeting") != std::string::npos;
                                }),
                  1)
            << "the system PATH should hold one greeting folder: " << Join(path, ";");
        EXPECT_EQ(std::count_if(path.begin(), path.end(),
                                [&](const std::string& entry) {
                                    return Lower(entry) == Lower(folder) ||
                                           Lower(entry) == Lower(folder + "\\");
                                }),
                  1)
            << "the system PATH should hold " << folder << ": " << Join(path, ";");

        const Keys products = Products();
        ASSERT_EQ(products.size(), 1U) << "Installed apps should list greeting once";
        std::map<std::string, std::string> entry = products.begin()->second;
        EXPECT_EQ(entry["DisplayVersion"], VersionOf(package));
        EXPECT_EQ(entry["Publisher"], "The greeting developers");
        EXPECT_EQ(entry["NoModify"], "0x1") << "Installed apps should offer no Modify";
        EXPECT_EQ(entry["NoRepair"], "0x1") << "Installed apps should offer no Repair";

        // Installed apps shows the icon the product registered.
        std::string icon;
        for (const auto& [key, values] : registry::Query(kProductsKey)) {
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

    void UninstallAndExpectAsBefore(const std::filesystem::path& package)
    {
        UninstallAndExpectAsBefore({"/x", wine::WindowsPath(package), "/qn"});
    }

    // msiexec with `arguments` uninstalls greeting, and leaves the prefix as
    // it was before the case.
    void UninstallAndExpectAsBefore(const std::vector<std::string>& arguments)
    {
        const Ran uninstall = Msiexec(arguments);
        ASSERT_TRUE(uninstall.Exited(0))
            << "msiexec " << Join(arguments, " ") << ": " << uninstall.Describe();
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

TEST_F(Installer, StartMenuEntryOpensTheProgramInItsWindow)
{
    ASSERT_NO_FATAL_FAILURE(Install(TheConfig().package));
    const std::vector<std::string> shortcuts = Shortcuts();
    ASSERT_EQ(shortcuts.size(), 1U) << "one Start menu entry: " << Join(shortcuts, ", ");
    // As the desktop opens an entry: ShellExecuteEx on the shortcut.
    ASSERT_NO_FATAL_FAILURE(Start(shortcuts[0]));
    GreetsAndEndsOnInput("5", "5", {"Return"});
}

TEST_F(Installer, UpgradesInPlaceAndRefusesToGoBack)
{
    ASSERT_NO_FATAL_FAILURE(Install(TheConfig().package));
    ASSERT_NO_FATAL_FAILURE(Install(TheConfig().package));
    {
        SCOPED_TRACE("the same package installed twice");
        ExpectInstalled(TheConfig().package);
    }
    ASSERT_NO_FATAL_FAILURE(Install(TheConfig().newer_package));
    {
        SCOPED_TRACE("after installing " + TheConfig().newer_package.filename().string());
        ExpectInstalled(TheConfig().newer_package);
    }

    // Opened with its basic interface, as a double-click does, the older
    // package says why it does not install.
    Child& older = StartMsiexec({"/i", wine::WindowsPath(TheConfig().package), "/qb"});
    const Windows boxes = WindowsTitled("^Install Failed$", [&](const Windows& found) {
        return !found.empty() || !older.Running();
    });
    ASSERT_EQ(boxes.size(), 1U) << "no message box appeared for the older package" << Screenshot();
    const std::optional<std::string> texts = Capture(
        {TheConfig().wine.string(), TheConfig().helper.string(), "texts", "Install Failed"});
    ASSERT_TRUE(texts) << "the helper could not read the message box";
    EXPECT_NE(texts->find("A newer version of greeting is already installed."), std::string::npos)
        << "the message box says: " << *texts << Screenshot();
    ASSERT_TRUE(PressKeys(boxes[0], {"Return"})) << "xdotool could not type";
    const std::optional<int> refused = older.Ended();
    ASSERT_TRUE(refused) << "msiexec still runs after its message was closed";
    EXPECT_EQ(DescribeStatus(*refused), "exit " + std::to_string(kInstallFailure))
        << "msiexec should fail (1603) for the older package";
    {
        SCOPED_TRACE("after the older package was refused");
        ExpectInstalled(TheConfig().newer_package);
    }

    UninstallAndExpectAsBefore(TheConfig().newer_package);
}

// The x86 and the x64 package of one version replace each other, whichever
// comes first, so that greeting is never installed twice. 32-bit Windows
// installs no x64 package at all: it refuses it and keeps the x86 one.
TEST_F(Installer, ReplacesTheOtherProcessorsPackageOfItsVersion)
{
    const std::filesystem::path& package = TheConfig().package;
    const std::filesystem::path& other = TheConfig().other_package;
    ASSERT_EQ(VersionOf(other), VersionOf(package)) << other << " is of another version";
    if (!Windows64()) {
        const std::filesystem::path& x86 = For32BitWindows(package) ? package : other;
        const std::filesystem::path& x64 = For32BitWindows(package) ? other : package;
        ASSERT_NO_FATAL_FAILURE(Install(x86));
        const Ran refused = Msiexec({"/i", wine::WindowsPath(x64), "/qn"});
        EXPECT_FALSE(refused.Exited(0))
            << "32-bit Windows installed " << x64.filename() << ": " << refused.Describe();
        {
            SCOPED_TRACE("after " + x64.filename().string() + " was refused");
            ExpectInstalled(x86);
        }
        UninstallAndExpectAsBefore(x86);
        return;
    }
    ASSERT_NO_FATAL_FAILURE(Install(other));
    {
        SCOPED_TRACE("after installing " + other.filename().string());
        ExpectInstalled(other);
    }
    ASSERT_NO_FATAL_FAILURE(Install(package));
    {
        SCOPED_TRACE("after installing " + package.filename().string() + " over it");
        ExpectInstalled(package);
    }
    ASSERT_NO_FATAL_FAILURE(Install(other));
    {
        SCOPED_TRACE("after installing " + other.filename().string() + " over that");
        ExpectInstalled(other);
    }
    UninstallAndExpectAsBefore(other);
}

// The silent installs a package manager runs, which every other case uses
// too: winget installs an MSI with `msiexec /i FILE` and the manifest's
// switches, by default Windows Installer's own (silent: /quiet /norestart;
// silent with progress, its default: /passive /norestart), and uninstalls
// it by its product code, the Installed apps entry's name, with the same
// switches. The install puts everything where the package says, and the
// uninstall leaves the prefix as it was. The switches change what is shown
// while it runs, not what is installed: the row that runs the installed
// program by name at a new command prompt is one of them.
struct SilentMode
{
    std::string name;
    std::vector<std::string> switches;
    bool runs_at_a_new_prompt;
};

void PrintTo(const SilentMode& mode, std::ostream* out)
{
    *out << mode.name;
}

class SilentInstall : public Installer, public testing::WithParamInterface<SilentMode>
{
};

TEST_P(SilentInstall, InstallsWhereThePackageSaysAndUninstallsCleanly)
{
    const std::vector<std::string>& switches = GetParam().switches;
    const std::filesystem::path& package = TheConfig().package;
    std::vector<std::string> install{"/i", wine::WindowsPath(package)};
    install.insert(install.end(), switches.begin(), switches.end());
    const Ran installed = Msiexec(install);
    ASSERT_TRUE(installed.Exited(0))
        << "msiexec " << Join(install, " ") << ": " << installed.Describe();
    ExpectInstalled(package);
    if (GetParam().runs_at_a_new_prompt) {
        // A folder without the program: only the PATH can find it, and
        // cmd's own search of it (wine.hpp) shows which copy that is.
        RunsTheProgramByNameAtANewPrompt(
            *this, "C:\\",
            {{wine::PathSearch("greeting.exe"), {InstallFolder(package) + "\\greeting.exe"}}});
        if (HasFatalFailure()) {
            return;
        }
    }

    const Keys products = Products();
    ASSERT_EQ(products.size(), 1U) << "Installed apps should list greeting once";
    // HKLM\...\Uninstall\{PRODUCT-CODE}
    const std::string key = products.begin()->first;
    const std::string product_code = key.substr(key.rfind('\\') + 1);
    ASSERT_TRUE(product_code.starts_with("{") && product_code.ends_with("}"))
        << "the Installed apps entry is not named by a product code: " << key;
    std::vector<std::string> uninstall{"/x", product_code};
    uninstall.insert(uninstall.end(), switches.begin(), switches.end());
    UninstallAndExpectAsBefore(uninstall);
    const std::vector<std::string> traces = Traces();
    EXPECT_TRUE(traces.empty()) << "left behind:\n  " << Join(traces, "\n  ");
}

INSTANTIATE_TEST_SUITE_P(AsWingetRunsIt, SilentInstall,
                         testing::Values(SilentMode{.name = "quiet",
                                                    .switches = {"/quiet", "/norestart"},
                                                    .runs_at_a_new_prompt = true},
                                         SilentMode{.name = "passive",
                                                    .switches = {"/passive", "/norestart"},
                                                    .runs_at_a_new_prompt = false}),
                         [](const testing::TestParamInfo<SilentMode>& row) {
                             return row.param.name;
                         });

} // namespace
} // namespace console
