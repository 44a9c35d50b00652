// What a person sees: a screen of rows with a cursor, read from a console
// window or rendered from what a terminal received, and the screens the
// program should leave.
#pragma once

#include <string>
#include <vector>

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

// Drops rows below both the last non-blank row and the cursor's row.
void Trim(Screen& screen);

// The screen as a framed block, one row a line, for failure messages.
std::string Describe(const Screen& screen);

// `rows`, with the cursor at the end of the last one.
Screen CursorAfter(std::vector<std::string> rows);

// The rows the program's output shows on a fresh screen (tests/Facts.cmake):
// a blank row, then the greeting.
std::vector<std::string> GreetingRows();

// The greeting with `echo` typed after it and the cursor right after that:
// what the program shows while it waits.
Screen GreetingThen(const std::string& echo);

// What is left once Enter ended the wait: the cursor at the start of the
// next row.
Screen AfterEnter(std::vector<std::string> rows);

} // namespace console
