// How often a part stands in a text (log lines, answers), counted where each one begins.
#pragma once

#include <string>

inline int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
