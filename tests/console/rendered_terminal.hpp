// A terminal emulator (libvterm) fed with the bytes the program's terminal
// received, as a person's terminal would show them.
#pragma once

#include "runner.hpp"
#include "screen.hpp"

#include <memory>
#include <string>
#include <string_view>

struct VTerm;

namespace console {

class RenderedTerminal
{
public:
    RenderedTerminal(int rows, int columns);

    void Feed(std::string_view bytes);
    [[nodiscard]] Screen Shown() const;
    // Everything fed so far, escaped.
    [[nodiscard]] std::string Received() const { return Escaped(received_); }

private:
    struct Free
    {
        void operator()(VTerm* vterm) const;
    };
    std::unique_ptr<VTerm, Free> vterm_;
    int rows_;
    int columns_;
    std::string received_;
};

} // namespace console
