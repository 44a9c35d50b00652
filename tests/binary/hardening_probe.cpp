// Compiled by tests/binary/check_elf.sh with the very command that compiled each of
// the program's own objects, and linked into nothing. greeting.cpp makes no
// call, copy or index that these flags change, and its frame is small, so
// its object is the same with or without most of them; each function here
// shows one at work:
// - _FORTIFY_SOURCE: a copy into a buffer of known size, of a length known
//   only at run time, is checked: the compiler calls __memcpy_chk;
// - _GLIBCXX_ASSERTIONS: indexing a vector checks the index, and calls
//   std::__glibcxx_assert_fail when it is out of range;
// - -fstack-clash-protection: a frame larger than a page, and one whose size
//   is known only at run time, are probed page by page as they grow
//   (check_elf.sh compares them with the same command and
//   -fno-stack-clash-protection).
#include <alloca.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

void Fill(char* data, std::size_t size);

namespace {
std::array<char, 16> buffer;
}

void FortifyProbe(const char* source, std::size_t size)
{
    std::memcpy(buffer.data(), source, size);
}

int AssertionsProbe(const std::vector<int>& values, std::size_t index)
{
    return values[index];
}

int LargeFrameProbe(std::size_t index)
{
    std::array<char, std::size_t{1} << 16> frame{};
    Fill(frame.data(), frame.size());
    return frame.at(index);
}

int RunTimeFrameProbe(std::size_t size)
{
    auto* frame = static_cast<char*>(alloca(size));
    Fill(frame, size);
    return frame[0];
}
