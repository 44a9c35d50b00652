// Compiled with the program's own flags and linked into nothing: greeting.cpp
// makes no call that _FORTIFY_SOURCE rewrites (its object is the same bytes
// with or without it), so tests/check_elf.sh reads the fortification here. A
// copy into a buffer of known size, of a length known only at run time, is
// one it checks: with it the compiler calls __memcpy_chk instead of memcpy.
#include <array>
#include <cstddef>
#include <cstring>

void FortifyProbe(const char* source, std::size_t size);

namespace {
std::array<char, 16> buffer;
}

void FortifyProbe(const char* source, std::size_t size)
{
    std::memcpy(buffer.data(), source, size);
}
