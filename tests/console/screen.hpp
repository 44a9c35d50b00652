// What a person sees: a console window's screen buffer, read by the Windows
// helper, or a terminal's screen, rendered from the bytes it received.
#pragma once

#include "runner.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;

namespace console {

// Rows from the top, trailing blanks dropped, down to the last non-blank row
// or the cursor's row, whichever is lower; the cursor counted from 0.
struct Screen
{
    std::vector<std::string> rows;
    int column = 0;
    int row = 0;

    bool operator==(const Screen& other) const = default;
};

// The screen as a framed block, one row a line, for failure messages.
std::string Describe(const Screen& screen);

// Watches the console window of a running Windows program through the
// helper (read_console.exe watch), which reports every change of its screen.
class ConsoleWatch
{
public:
    explicit ConsoleWatch(const std::string& program_name);

    // Waits until the helper has read the console once; false if it could
    // not within the patience.
    bool Attached(Clock::duration patience = kPatience);
    // Waits until the screen is `wanted`; false if the program ended first
    // or the patience passed.
    bool Shows(const Screen& wanted, Clock::duration patience = kPatience);
    // The same, for a screen that `wanted` accepts.
    bool Shows(const std::function<bool(const Screen&)>& wanted,
               Clock::duration patience = kPatience);
    // Waits until the helper saw the program end; false if it still runs.
    bool SawEnd(Clock::duration patience = kPatience);

    // The latest screen seen; once the helper saw the end, the screen the
    // program left as it ended. Empty before the first screen.
    [[nodiscard]] Screen Current() const;

    // The latest screen seen, and every screen seen, for failure messages.
    [[nodiscard]] std::string Latest() const;
    [[nodiscard]] std::string History() const;

private:
    void Take(); // parses what the helper wrote since the last look

    Pipe pipe_;
    std::unique_ptr<Child> helper_;
    std::string pending_;
    std::vector<Screen> seen_;
    std::string end_; // "ended" or "deadline" once the helper has finished
};

// A terminal emulator (libvterm) fed with the bytes the program's terminal
// received, as a person's terminal would show them.
class RenderedTerminal
{
public:
    RenderedTerminal(int rows, int columns);
    RenderedTerminal(const RenderedTerminal&) = delete;
    RenderedTerminal& operator=(const RenderedTerminal&) = delete;
    RenderedTerminal(RenderedTerminal&&) = delete;
    RenderedTerminal& operator=(RenderedTerminal&&) = delete;
    ~RenderedTerminal();

    void Feed(std::string_view bytes);
    [[nodiscard]] Screen Shown() const;
    // Everything fed so far, escaped.
    [[nodiscard]] std::string Received() const { return Escaped(received_); }

private:
    VTerm* vterm_;
    int rows_;
    int columns_;
    std::string received_;
};

} // namespace console
