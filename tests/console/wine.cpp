#include "wine.hpp"

#include "registry.hpp"

#include <termios.h>

#include <algorithm>
#include <iostream>

namespace console::wine {

Ran Run(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{TheConfig().wine.string(), program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return console::Run(command, 4 * kPatience);
}

std::string WindowsPath(const std::filesystem::path& path)
{
    std::string windows = "Z:";
    windows += path.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

std::string ConsoleTitle(const std::string& program)
{
    // A pattern: the dot before the extension matched as a dot.
    std::string title = "\\\\";
    const size_t dot = program.rfind('.');
    title.append(program, 0, dot);
    if (dot != std::string::npos) {
        title += "\\";
        title.append(program, dot);
    }
    title += '$';
    return title;
}

const std::vector<std::string>& StartMenuFolders()
{
    static const std::vector<std::string> kFolders{
        "ProgramData/Microsoft/Windows/Start Menu",
        "users/*/AppData/Roaming/Microsoft/Windows/Start Menu"};
    return kFolders;
}

std::string PathSearch(const std::string& file)
{
    std::string search = "for %i in (";
    search += file;
    search += ") do @echo %~$PATH:i";
    return search;
}

void DropEmptyPathEntries()
{
    const std::string path = registry::SystemPath();
    std::string joined;
    for (const std::string& entry : registry::EntriesOf(path)) {
        if (!joined.empty()) {
            joined += ';';
        }
        joined += entry;
    }
    if (path == joined) {
        return;
    }
    std::cout << "note: Wine left empty entries in the system PATH (" << path
              << "); taken out before the case\n";
    registry::SetSystemPath(joined);
}

bool ReadingTheTerminal(const Fd& master)
{
    termios mode{};
    return ::tcgetattr(master.Get(), &mode) == 0 && (mode.c_lflag & ICANON) == 0U;
}

} // namespace console::wine
