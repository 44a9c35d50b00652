#include "screen.hpp"

#include "test_facts.hpp"

#include <sstream>

namespace console {

void Trim(Screen& screen)
{
    size_t count = screen.rows.size();
    while (count > static_cast<size_t>(screen.row) + 1 && screen.rows[count - 1].empty()) {
        --count;
    }
    screen.rows.resize(count);
}

std::string Describe(const Screen& screen)
{
    std::ostringstream out;
    out << "cursor at column " << screen.column << " of row " << screen.row << "; rows:\n";
    for (const std::string& row : screen.rows) {
        out << "    |" << row << "|\n";
    }
    return out.str();
}

Screen CursorAfter(std::vector<std::string> rows)
{
    const int row = static_cast<int>(rows.size()) - 1;
    const int column = static_cast<int>(rows.back().size());
    return Screen{.rows = std::move(rows), .column = column, .row = row};
}

std::vector<std::string> GreetingRows()
{
    std::vector<std::string> rows{""};
    for (const char c : facts::kStdout) {
        if (c == '\n') {
            rows.emplace_back();
        } else {
            rows.back() += c;
        }
    }
    return rows;
}

Screen GreetingThen(const std::string& echo)
{
    std::vector<std::string> rows = GreetingRows();
    rows.back() += echo;
    return CursorAfter(std::move(rows));
}

Screen AfterEnter(std::vector<std::string> rows)
{
    rows.emplace_back();
    return CursorAfter(std::move(rows));
}

} // namespace console
