// The bytes of a string literal, NULs included: the test inputs that hide a NUL inside a line.
#pragma once

#include <cstddef>
#include <string>

template <size_t N>
std::string Bytes(const char (&s)[N]) {
    return std::string(s, N - 1);
}
