// A console greeting that waits for one integer before it ends.
//
// Both writes go through std::cout and the read through std::cin, with every
// stream setting left as the library starts it: std::cin is tied to
// std::cout, so the greeting is flushed to the screen (or file) before the
// read blocks, and normal termination flushes anything still buffered.
#include <iostream>

int main()
{
    std::cout << "\nhello world ";
    const int shown = 0;
    std::cout << shown;

    // Only the wait matters; the value is never used, and a failed read
    // (no number, out of range, end of input) ends the wait just the same.
    int reply = 0;
    std::cin >> reply;
    return 0;
}
