# What the tests hold the program to, each fact defined once, here, and
# handed on: to C++ through a generated header (greeting_facts_header), to
# Python and shell through the files greeting_facts_files writes or as
# arguments. The test runners are projects of their own and include this
# file too.
include_guard(GLOBAL)

# Everything greeting writes to its standard output: a line feed, then
# "hello world 0", and no line break after it.
set(GREETING_STDOUT "\nhello world 0")
# A Windows program writes it through a text-mode stream, which turns each
# line feed into a carriage return and a line feed.
string(REPLACE "\n" "\r\n" GREETING_STDOUT_WINDOWS "${GREETING_STDOUT}")

# How long any wait for an outcome lasts before it counts as a failure.
# Generous on purpose: a slow or busy machine, or Wine under emulation,
# makes a run slower, never wrong.
set(GREETING_PATIENCE_SECONDS 60)

# A C++ string literal holding `text` byte for byte.
function(_greeting_cxx_literal result text)
    if(text MATCHES "[^ -~\n\r\t]")
        message(FATAL_ERROR "_greeting_cxx_literal: a byte it cannot write: ${text}")
    endif()
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\r" "\\r" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    set(${result} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Writes <output>, a header with the facts as constants in namespace facts.
function(greeting_facts_header output)
    _greeting_cxx_literal(stdout "${GREETING_STDOUT}")
    _greeting_cxx_literal(stdout_windows "${GREETING_STDOUT_WINDOWS}")
    file(CONFIGURE OUTPUT ${output} CONTENT [[
// Written by tests/Facts.cmake, where each of these is defined: edit there.
#pragma once

#include <string_view>

namespace facts {

// Everything the program writes to its standard output.
inline constexpr std::string_view kStdout = @stdout@;
// The same, written by a Windows program through a text-mode stream.
inline constexpr std::string_view kStdoutWindows = @stdout_windows@;
// How long any wait for an outcome lasts before it counts as a failure.
inline constexpr int kPatienceSeconds = @GREETING_PATIENCE_SECONDS@;

} // namespace facts
]] @ONLY)
endfunction()

# Writes the expected output into <dir> for the checkers in Python and
# shell, byte for byte: <dir>/stdout, and <dir>/stdout-windows.
function(greeting_facts_files dir)
    # file(WRITE), which keeps a carriage return; file(CONFIGURE) would not.
    file(WRITE ${dir}/stdout "${GREETING_STDOUT}")
    file(WRITE ${dir}/stdout-windows "${GREETING_STDOUT_WINDOWS}")
endfunction()
