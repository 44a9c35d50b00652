// The console window Windows gives a console program started outside one,
// on the virtual display: started as Explorer starts a program on a
// double-click, followed by the id it was found with, typed into, read
// through the helper, and gone once the program ends.
#pragma once

#include "console_watch.hpp"
#include "runner.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace console {

// The program's file name (greeting.exe).
std::string ProgramName();

class ConsoleWindow : public testing::Test
{
public:
    // Opens `target` as Explorer does on a double-click (ShellExecuteEx),
    // which opens a new console window for a console program and follows a
    // shortcut; /wait hands back the exit status of what it started.
    // `target` is a Windows path; `folder`, if given, the folder it starts
    // in (else the program's own, or the shortcut's).
    void Start(const std::string& target, const std::string& folder = "");

    // The program's folder, as Windows names it.
    static std::string WindowsFolder();

    // Waits for the one console window of `program` and follows it from
    // then on by its id.
    bool FindWindow(const std::string& program);

    // Keys (xdotool's names: "5", "Return", "ctrl+z") pressed in the
    // followed window, or text typed into it character by character.
    [[nodiscard]] bool Press(const std::vector<std::string>& keys) const;
    [[nodiscard]] bool TypeText(const std::string& text) const;

    // A screenshot of the followed window (of the whole display once it is
    // gone) next to the test's output, named for the case, for a person to
    // look at.
    [[nodiscard]] std::string Screenshot() const;
    // What the window showed last, and the screenshot.
    [[nodiscard]] std::string Evidence(const ConsoleWatch& watch) const;

    // The exit status of what Start() started, once it has ended (see
    // Child::Ended).
    std::optional<int> StartedEnded();
    // True once the window found by FindWindow() is gone.
    [[nodiscard]] bool WindowGone() const;

    // The program's window shows the blank row and the greeting, echoes
    // `key` as `echo`, then `closing_keys` end the program with status 0
    // and close its window; or, `at_once`, all keys typed together as soon
    // as the window exists.
    void GreetsAndEndsOnInput(const std::string& key, const std::string& echo,
                              const std::vector<std::string>& closing_keys, bool at_once = false);

protected:
    // A screenshot a failed run of this case left is gone before it runs.
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<Child> start_;
    std::string window_;
};

} // namespace console
