/*
 * Runs a helper program that watches another program's console and reports over a pipe, and turns
 * its reports into a list of screens tests can wait on. The waiting methods poll through Take,
 * which moves pipe text into a buffer and parses whole screens out of it. The first header word
 * other than "screen" is kept as the end state, after which parsing stops for good. The const
 * methods report only what earlier polls collected.
 */
#include "console_watch.hpp"

#include <fcntl.h>

#include <sstream>

namespace console {

namespace {

// How long the helper keeps watching: longer than any test waits for it.
constexpr int kHelperSeconds = 600;

} // namespace

ConsoleWatch::ConsoleWatch(const std::string& program_name) : pipe_(MakePipe(O_NONBLOCK))
{
    const Config& config = TheConfig();
    helper_ = std::make_unique<Child>(Launch({config.wine.string(), config.helper.string(), "watch",
                                              program_name, std::to_string(kHelperSeconds)})
                                          .FixedAddresses()
                                          .Quiet()
                                          .Dup(pipe_.writer.Get(), 1));
    // The helper has its own copy by now; while this one stayed open, the pipe could not reach end
    // of file.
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
        // For example, "screen 3 1 2", "|ab", "|" gives column 3, row 1 and the rows "ab" and "".
        for (size_t i = 0; i < count; ++i) {
            const size_t line_end = pending_.find('\n', at);
            if (line_end == std::string::npos) {
                // Nothing has been erased yet, so the next call parses this screen again from its
                // header.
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
            // Only the newest screen is tested, so one that is replaced within a single Take goes
            // unnoticed.
            return (!seen_.empty() && wanted(seen_.back())) || !end_.empty();
        },
        patience);
    // Tested again because the wait also stops when the watch ends or patience runs out.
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
    // Any other final word, or none in time, gives false.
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

} // namespace console
