// A program that greets like greeting but does not wait for its input: the
// black-box suite must fail it.
//   GREETING_CONTROL_ENDS defined: it ends at once, reading nothing.
//   otherwise: it blocks in a read of a pipe of its own that nobody writes
//   to, until the test stops it; it is busy reading, but not its input.
#include <unistd.h>

#include <array>
#include <iostream>

int main()
{
    std::cout << "\nhello world " << 0 << std::flush;
#if !defined(GREETING_CONTROL_ENDS)
    std::array<int, 2> ends{};
    if (::pipe(ends.data()) == 0) {
        std::array<char, 1> byte{};
        static_cast<void>(::read(ends[0], byte.data(), byte.size()));
    }
#endif
    return 0;
}
