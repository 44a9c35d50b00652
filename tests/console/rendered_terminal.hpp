// A terminal emulator (libvterm) fed with the bytes the program's terminal
// received, as a person's terminal would show them.
#pragma once

#include "runner.hpp"
#include "screen.hpp"

#include <string>
#include <string_view>

struct VTerm;

namespace console {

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
