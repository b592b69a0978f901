// fontgen: turns the readable glyph sources in data/fonts/ into the font tables of the display.
//
//   fontgen OUT.cpp SYSTEM.txt SMALL.txt LARGE.txt SYMBOL.txt
//
// A source file holds one record per present glyph: a header line "0x41 'A' 7x12" (the code in
// hex, an optional label, the width and height as the last word), then exactly h rows of exactly
// w characters, '#' for a set pixel and '.' for a clear one. Empty lines and lines starting with
// '#' that are not rows ("# comment") are comments between records. Codes not listed are absent
// glyphs. Bad input is rejected with file:line and what is wrong.
// Written for the build machine; it runs once per build when a source changes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kGlyphWords = 32;
constexpr int kGlyphs = 256;
constexpr int kMaxW = 16;
constexpr int kMaxH = 24;
const char* const kFontNames[4] = {"SYSTEM", "SMALL", "LARGE", "SYMBOL"};

struct Glyph {
    bool present = false;
    int w = 0, h = 0;
    uint16_t rows[kMaxH] = {};
    std::string label;
};

struct Error {
    std::string where;
    std::string what;
};

// A glyph row holds only '#' and '.'; any other non-empty line starting with '#' is a comment.
bool is_row(const std::string& line) {
    return !line.empty() && line.find_first_not_of("#.") == std::string::npos;
}

bool is_comment(const std::string& line) {
    size_t i = line.find_first_not_of(" \t");
    return i == std::string::npos || (line[i] == '#' && !is_row(line));
}

std::string rstrip(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

// Parses "0xHH [label] WxH". False with a message when the line is not a header.
bool parse_header(const std::string& line, int* code, int* w, int* h, std::string* label,
                  std::string* msg) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.size() < 2 || words[0].size() < 3 || words[0][0] != '0' ||
        (words[0][1] != 'x' && words[0][1] != 'X')) {
        *msg = "expected a glyph header like \"0x41 'A' 7x12\", got \"" + line + "\"";
        return false;
    }
    char* end = nullptr;
    long c = std::strtol(words[0].c_str() + 2, &end, 16);
    if (*end != '\0' || c < 0 || c > 0xFF) {
        *msg = "bad character code \"" + words[0] + "\" (0x00..0xFF)";
        return false;
    }
    const std::string& size = words.back();
    size_t x = size.find('x');
    if (x == std::string::npos || x == 0 || x + 1 == size.size()) {
        *msg = "bad glyph size \"" + size + "\" (expected WxH as the last word)";
        return false;
    }
    const std::string wtext = size.substr(0, x), htext = size.substr(x + 1);
    long ww = std::strtol(wtext.c_str(), &end, 10);
    bool ok = *end == '\0';
    long hh = std::strtol(htext.c_str(), &end, 10);
    ok = ok && *end == '\0';
    if (!ok) {
        *msg = "bad glyph size \"" + size + "\" (expected WxH as the last word)";
        return false;
    }
    if (ww < 1 || ww > kMaxW) {
        *msg = "width " + std::to_string(ww) + " out of range 1.." + std::to_string(kMaxW);
        return false;
    }
    if (hh < 1 || hh > kMaxH) {
        *msg = "height " + std::to_string(hh) + " out of range 1.." + std::to_string(kMaxH);
        return false;
    }
    *code = static_cast<int>(c);
    *w = static_cast<int>(ww);
    *h = static_cast<int>(hh);
    label->clear();
    for (size_t i = 1; i + 1 < words.size(); ++i) *label += (i > 1 ? " " : "") + words[i];
    return true;
}

// Reads one source file into glyphs; collects every error found.
void read_font(const std::string& path, Glyph glyphs[kGlyphs], std::vector<Error>* errors) {
    bool seen[kGlyphs] = {};
    std::ifstream in(path);
    if (!in) {
        errors->push_back({path, "cannot open the file"});
        return;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(rstrip(line));
    size_t i = 0;
    while (i < lines.size()) {
        const std::string where = path + ":" + std::to_string(i + 1);
        if (is_comment(lines[i])) {
            ++i;
            continue;
        }
        int code = 0, w = 0, h = 0;
        std::string label, msg;
        if (!parse_header(lines[i], &code, &w, &h, &label, &msg)) {
            errors->push_back({where, msg});
            ++i;
            continue;
        }
        ++i;
        Glyph g;
        g.present = true;
        g.w = w;
        g.h = h;
        g.label = label;
        bool bad = false;
        for (int r = 0; r < h; ++r, ++i) {
            const std::string rwhere = path + ":" + std::to_string(i + 1);
            if (i >= lines.size() || !is_row(lines[i])) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "glyph 0x%02X has %d rows, its header says %d", code,
                              r, h);
                // A row-like word with a stray character (no blank in it) is a broken row.
                if (i < lines.size() && !lines[i].empty() &&
                    (lines[i][0] == '#' || lines[i][0] == '.') &&
                    lines[i].find_first_of(" \t") == std::string::npos)
                    std::snprintf(
                        buf, sizeof buf,
                        "unexpected character in row %d of glyph 0x%02X (only '#' and '.')", r,
                        code);
                errors->push_back({rwhere, buf});
                bad = true;
                break;
            }
            const std::string& row = lines[i];
            if (static_cast<int>(row.size()) != w) {
                char buf[160];
                std::snprintf(buf, sizeof buf,
                              "row %d of glyph 0x%02X is %zu wide, its header says %d", r, code,
                              row.size(), w);
                errors->push_back({rwhere, buf});
                bad = true;
            }
            uint16_t bits = 0;
            for (int k = 0; k < static_cast<int>(row.size()) && k < kMaxW; ++k)
                if (row[k] == '#') bits |= static_cast<uint16_t>(0x8000u >> k);
            g.rows[r] = bits;
        }
        // Rows beyond the stated height mean the header is wrong.
        if (!bad && i < lines.size() && is_row(lines[i])) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "glyph 0x%02X has more rows than its height %d", code,
                          h);
            errors->push_back({path + ":" + std::to_string(i + 1), buf});
            bad = true;
            while (i < lines.size() && is_row(lines[i])) ++i;
        }
        if (seen[code]) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "duplicate glyph 0x%02X", code);
            errors->push_back({where, buf});
            continue;
        }
        seen[code] = true;
        if (!bad) glyphs[code] = g;
    }
}

std::string base_name(const std::string& path) {
    size_t s = path.find_last_of('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: fontgen OUT.cpp SYSTEM.txt SMALL.txt LARGE.txt SYMBOL.txt\n";
        return 2;
    }
    static Glyph fonts[4][kGlyphs];
    std::vector<Error> errors;
    for (int f = 0; f < 4; ++f) read_font(argv[2 + f], fonts[f], &errors);
    if (!errors.empty()) {
        for (const Error& e : errors) std::cerr << e.where << ": error: " << e.what << "\n";
        return 1;
    }

    std::ostringstream out;
    out << "// Generated by fontgen from data/fonts/" << base_name(argv[2]) << ", "
        << base_name(argv[3]) << ", " << base_name(argv[4]) << " and " << base_name(argv[5])
        << ".\n// Do not edit: change the glyph sources and rebuild.\n"
        << "#include \"gfx/font.h\"\n\n"
        << "static_assert(kFontWords == " << kGlyphWords * kGlyphs << ");\n\n"
        << "const uint16_t FONTDATA[4 * kFontWords] = {\n";
    for (int f = 0; f < 4; ++f) {
        out << "    // ---- " << kFontNames[f] << " (" << base_name(argv[2 + f]) << ")\n";
        for (int c = 0; c < kGlyphs; ++c) {
            const Glyph& g = fonts[f][c];
            char buf[32];
            std::snprintf(buf, sizeof buf, "0x%02X", c);
            out << "    /* " << buf << " */ " << g.w << ", " << g.h << ", 0, 0, 0, 0, 0, 0,";
            for (int r = 0; r < kMaxH; ++r) {
                std::snprintf(buf, sizeof buf, " 0x%04X,", g.rows[r]);
                out << buf;
            }
            out << "\n";
        }
    }
    out << "};\n";

    // Write through a temporary so a failed run never leaves half a table behind.
    const std::string tmp = std::string(argv[1]) + ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary);
        o << out.str();
        if (!o) {
            std::cerr << argv[1] << ": error: cannot write the output\n";
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[1]) != 0) {
        std::cerr << argv[1] << ": error: cannot replace the output\n";
        return 1;
    }
    return 0;
}
