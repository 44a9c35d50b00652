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
    std::string windows = "Z:" + path.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

std::string ConsoleTitle(std::string program)
{
    const size_t dot = program.rfind('.');
    if (dot != std::string::npos) {
        program.insert(dot, "\\");
    }
    return "\\\\" + program + "$";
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
    return "for %i in (" + file + ") do @echo %~$PATH:i";
}

void DropEmptyPathEntries()
{
    const std::string path = registry::SystemPath();
    std::string joined;
    for (const std::string& entry : registry::EntriesOf(path)) {
        joined += (joined.empty() ? "" : ";") + entry;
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
