#include "rendered_terminal.hpp"

#include <vterm.h>

namespace console {

RenderedTerminal::RenderedTerminal(int rows, int columns)
    : vterm_(vterm_new(rows, columns)), rows_(rows), columns_(columns)
{
    vterm_set_utf8(vterm_, 1);
    vterm_screen_reset(vterm_obtain_screen(vterm_), 1);
}

RenderedTerminal::~RenderedTerminal()
{
    vterm_free(vterm_);
}

void RenderedTerminal::Feed(std::string_view bytes)
{
    received_ += bytes;
    vterm_input_write(vterm_, bytes.data(), bytes.size());
}

Screen RenderedTerminal::Shown() const
{
    Screen screen;
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &cursor);
    screen.row = cursor.row;
    screen.column = cursor.col;
    VTermScreen* shown = vterm_obtain_screen(vterm_);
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
