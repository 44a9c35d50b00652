// The window a double-click opens: the greeting on a fresh line with the
// cursor after it, the first key echoed while the program waits, and the
// window gone once input ends the wait.
#include "console_window.hpp"
#include "wine.hpp"

#include <gtest/gtest.h>

namespace console {
namespace {

struct WindowCase
{
    std::string name;
    std::string key;                       // xdotool's name of the key typed first
    std::string echo;                      // what the console shows for it after the greeting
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
    ASSERT_NO_FATAL_FAILURE(Start(wine::WindowsPath(TheConfig().program), WindowsFolder()));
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

} // namespace
} // namespace console
