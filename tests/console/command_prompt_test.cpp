// The program's name typed at a command prompt in its folder: it runs in
// cmd's own window, and cmd takes over again once it ends, with its status.
#include "command_prompt.hpp"

#include <gtest/gtest.h>

namespace console {
namespace {

class CommandPrompt : public ConsoleWindow
{
};

TEST_F(CommandPrompt, RunsTheProgramByNameAndShowsItsStatus)
{
    RunsTheProgramByNameAtANewPrompt(*this, WindowsFolder());
}

} // namespace
} // namespace console
