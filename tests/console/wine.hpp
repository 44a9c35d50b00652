// Windows' own programs run in the prefix (cmd, reg, msiexec), and every
// way Wine 8 differs from Windows that the cases meet, each with why and
// what the cases do about it, in one place. (One more sits with the process
// launcher: Wine starts without address randomization, see
// support::Launch::FixedAddresses.)
#pragma once

#include "runner.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace console::wine {

// `wine PROGRAM ARGUMENTS...` run to its end: Windows' own programs start
// slowly under emulation, so they get four times the patience.
Ran Run(const std::string& program, const std::vector<std::string>& arguments);

// Wine maps the Unix root to drive Z:, so a Unix path is a Windows one.
std::string WindowsPath(const std::filesystem::path& path);

// Wine titles a console window with the Windows path of the program it was
// opened for (Windows with the program's name or the shortcut's): an
// xdotool pattern for `program`'s console window.
std::string ConsoleTitle(const std::string& program);

// Wine 8 puts a per-machine package's Start menu shortcut into the user's
// Start menu, where Windows uses All Users': both folders are searched
// (under C:, '*' standing for any one folder).
const std::vector<std::string>& StartMenuFolders();

// Wine 8's where.exe is a stub that prints nothing. cmd's own search of the
// PATH, the one it runs a program by, shows which copy of `file` it finds:
// a command for cmd's prompt.
std::string PathSearch(const std::string& file);

// Wine 8's uninstall takes a folder out of the system PATH but leaves its
// ';', an empty entry; and Wine 8's cmd stops searching the PATH at an empty
// entry, silently, so after any uninstall in the prefix an installed
// program behind it is never found. Windows does neither. Each installer
// case starts from a PATH without empty entries, as on Windows (this takes
// them out, saying so), and the checks compare the PATH's entries.
void DropEmptyPathEntries();

// Wine switches a terminal to raw mode only while a console read is
// pending, and keys typed before that made Wine 8.0's Unix-side process
// hang once the program had ended: nothing is typed into a terminal until
// the read is pending, which this tells.
bool ReadingTheTerminal(const Fd& master);

// Wine 8 drops Ctrl+Z typed at a terminal before the console sees it (in a
// window it ends the read): the Enter after it is only a line break, which
// a read of a number passes over. The terminal's row
// ctrl_z_is_dropped_by_wine8 expects exactly that, so a Wine that changes
// it fails there, to be looked at.

} // namespace console::wine
