#include "screen.hpp"

#include <fcntl.h>
#include <vterm.h>

#include <sstream>

namespace console {

namespace {

// How long the helper keeps watching: longer than any test waits for it.
constexpr int kHelperSeconds = 600;

// Drops rows below both the last non-blank row and the cursor's row, the
// same rule the helper follows.
void Trim(Screen& screen)
{
    size_t count = screen.rows.size();
    while (count > static_cast<size_t>(screen.row) + 1 && screen.rows[count - 1].empty()) {
        --count;
    }
    screen.rows.resize(count);
}

} // namespace

std::string Describe(const Screen& screen)
{
    std::ostringstream out;
    out << "cursor at column " << screen.column << " of row " << screen.row << "; rows:\n";
    for (const std::string& row : screen.rows) {
        out << "    |" << row << "|\n";
    }
    return out.str();
}

ConsoleWatch::ConsoleWatch(const std::string& program_name) : pipe_(MakePipe(O_NONBLOCK))
{
    const Config& config = TheConfig();
    helper_ = std::make_unique<Child>(Launch({config.wine.string(), config.helper.string(), "watch",
                                              program_name, std::to_string(kHelperSeconds)})
                                          .FixedAddresses()
                                          .Quiet()
                                          .Dup(pipe_.writer.Get(), 1));
    pipe_.writer.Reset();
}

void ConsoleWatch::Take()
{
    ReadAvailable(pipe_.reader, pending_);
    for (;;) {
        const size_t header_end = pending_.find('\n');
        if (header_end == std::string::npos || !end_.empty()) {
            return;
        }
        std::istringstream header(pending_.substr(0, header_end));
        std::string word;
        header >> word;
        if (word != "screen") {
            end_ = word.empty() ? "(nothing)" : word;
            return;
        }
        Screen screen;
        size_t count = 0;
        header >> screen.column >> screen.row >> count;
        size_t at = header_end + 1;
        for (size_t i = 0; i < count; ++i) {
            const size_t line_end = pending_.find('\n', at);
            if (line_end == std::string::npos) {
                return; // the rest of this screen has not arrived yet
            }
            screen.rows.push_back(pending_.substr(at + 1, line_end - at - 1)); // after the '|'
            at = line_end + 1;
        }
        pending_.erase(0, at);
        seen_.push_back(screen);
    }
}

bool ConsoleWatch::Attached(Clock::duration patience)
{
    Eventually(
        [&] {
            Take();
            return !seen_.empty() || !end_.empty();
        },
        patience);
    return !seen_.empty();
}

bool ConsoleWatch::Shows(const Screen& wanted, Clock::duration patience)
{
    return Shows([&wanted](const Screen& screen) { return screen == wanted; }, patience);
}

bool ConsoleWatch::Shows(const std::function<bool(const Screen&)>& wanted, Clock::duration patience)
{
    Eventually(
        [&] {
            Take();
            return (!seen_.empty() && wanted(seen_.back())) || !end_.empty();
        },
        patience);
    return !seen_.empty() && wanted(seen_.back());
}

Screen ConsoleWatch::Current() const
{
    return seen_.empty() ? Screen{} : seen_.back();
}

bool ConsoleWatch::SawEnd(Clock::duration patience)
{
    Eventually(
        [&] {
            Take();
            return !end_.empty();
        },
        patience);
    return end_ == "ended";
}

std::string ConsoleWatch::Latest() const
{
    if (seen_.empty()) {
        return "no console screen was read\n";
    }
    std::string text = Describe(seen_.back());
    if (end_ == "ended") {
        text += "then the program ended\n";
    } else if (!end_.empty()) {
        text += "then the helper stopped watching: " + end_ + "\n";
    }
    return text;
}

std::string ConsoleWatch::History() const
{
    std::string text;
    for (const Screen& screen : seen_) {
        text += Describe(screen);
    }
    return text + (end_.empty() ? "(still watching)\n" : end_ + "\n");
}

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
