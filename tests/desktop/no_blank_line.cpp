// A control program for the desktop test: it writes what greeting writes
// (tests/Facts.cmake) without the leading line feed, and waits for its
// number the same way. The desktop test must fail it on what the terminal
// received, and only on that.
#include "test_facts.hpp"

#include <iostream>

static_assert(facts::kStdout.front() == '\n', "the output starts with the line feed left out");

int main()
{
    std::cout << facts::kStdout.substr(1);
    int reply = 0;
    std::cin >> reply;
    return 0;
}
