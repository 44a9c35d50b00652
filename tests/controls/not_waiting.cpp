// Control programs: each writes what greeting writes (tests/Facts.cmake;
// std::cout turns its line feeds into the platform's) but does not wait for
// its input. Every case of the black-box suite that checks waiting must fail
// both, run the way the leg runs the program itself.
//   GREETING_CONTROL_ENDS defined: it ends at once, reading nothing.
//   otherwise: it blocks in a read of a pipe of its own that nobody writes
//   to, until the test stops it: busy reading, but not its input.
#include "test_facts.hpp"

#include <iostream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>

#include <array>
#endif

int main()
{
    std::cout << facts::kStdout << std::flush;
#if !defined(GREETING_CONTROL_ENDS)
    char got_byte = 0;
#if defined(_WIN32)
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    DWORD got = 0;
    if (CreatePipe(&reader, &writer, nullptr, 0) != 0) {
        static_cast<void>(ReadFile(reader, &got_byte, 1, &got, nullptr));
    }
#else
    std::array<int, 2> ends{-1, -1};
    if (::pipe(ends.data()) == 0) {
        static_cast<void>(::read(ends[0], &got_byte, 1));
    }
#endif
#endif
    return 0;
}
