// A program that greets like greeting but without the blank line before
// "hello world 0", and waits for its number the same way: the desktop test
// must fail it on what the terminal received.
#include <iostream>

int main()
{
    std::cout << "hello world " << 0;
    int reply = 0;
    std::cin >> reply;
    return 0;
}
