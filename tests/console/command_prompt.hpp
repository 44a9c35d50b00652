// A command prompt, as a person opens one (cmd.exe in a console window of
// its own), with commands typed at its prompt.
#pragma once

#include "console_window.hpp"

#include <string>
#include <vector>

namespace console {

// A command typed at an open prompt, and the rows it leaves below it.
struct PromptCommand
{
    std::string command;
    std::vector<std::string> rows;
};

// In `window`, a new command prompt in `folder` (a Windows path); the
// program's name typed at its prompt: checked row by row under whatever cmd
// shows above its first prompt, the greeting below the command, 5 echoed
// while it waits, and cmd's prompt back once Enter ended it. Then `echo
// %ERRORLEVEL%` shows 0, each of `more` shows its rows, and `exit` closes
// the window.
void RunsTheProgramByNameAtANewPrompt(ConsoleWindow& window, const std::string& folder,
                                      const std::vector<PromptCommand>& more = {});

} // namespace console
