#include "rendered_terminal.hpp"

#include <vterm.h>

namespace console {

void RenderedTerminal::Free::operator()(VTerm* vterm) const
{
    vterm_free(vterm);
}

RenderedTerminal::RenderedTerminal(int rows, int columns)
    : vterm_(vterm_new(rows, columns)), rows_(rows), columns_(columns)
{
    vterm_set_utf8(vterm_.get(), 1);
    vterm_screen_reset(vterm_obtain_screen(vterm_.get()), 1);
}

void RenderedTerminal::Feed(std::string_view bytes)
{
    received_ += bytes;
    vterm_input_write(vterm_.get(), bytes.data(), bytes.size());
}

Screen RenderedTerminal::Shown() const
{
    Screen screen;
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_.get()), &cursor);
    screen.row = cursor.row;
    screen.column = cursor.col;
    VTermScreen* shown = vterm_obtain_screen(vterm_.get());
    for (int row = 0; row < rows_; ++row) {
        std::string text(static_cast<size_t>(columns_) * 4, '\0');
        const size_t size = vterm_screen_get_text(
            shown, text.data(), text.size(),
            VTermRect{.start_row = row, .end_row = row + 1, .start_col = 0, .end_col = columns_});
        text.resize(size);
        text.erase(text.find_last_not_of(' ') + 1);
        screen.rows.push_back(text);
    }
    Trim(screen);
    return screen;
}

} // namespace console
