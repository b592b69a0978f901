// Reading what the display and its message log wrote: a whole file, its lines, and the texts of
// log lines without their time stamps.
#pragma once

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// The whole file at path ("" when it cannot be read).
inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

// The text of a log line without its time stamp; a line without a stamp is kept whole and
// marked, so that a comparison shows it.
inline std::string TextOf(const std::string& line) {
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4} (.*)$)");
    std::smatch m;
    return std::regex_match(line, m, stamp) ? m[1].str() : "<no stamp: " + line + ">";
}

// The texts of the log lines in text.
inline std::vector<std::string> Texts(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& l : Lines(text)) out.push_back(TextOf(l));
    return out;
}
