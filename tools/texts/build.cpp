// opdisplay-texts build: reads the language sources (the format is described in main.cpp),
// checks every text against the room the screens give it, and writes INDEX.BIN and TEXT.BIN.
// Also the source form of display codes both ways.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "text/cp895.h"
#include "texts.h"

namespace texts {

namespace {

// Widths the screens give a text, by number range: the characters of the longest line and the
// number of lines. A text beyond them is built with a warning: the display would cut it or
// draw it past its area. The lines of the program information line carry values after the text,
// so those texts get the room the values leave.
enum class Shown {
    Message,  // through the message expander: %b and %w become hex digits, %% one percent sign
    Plain,    // drawn as it stands: a percent sign is a percent sign
    Page,     // a help page: %b switches bold and takes no room, %% is one percent sign
};
struct Limit {
    int lo, hi;
    int chars;
    int lines;
    const char* where;
    Shown shown;
};
constexpr Limit kLimits[] = {
    {0, 126, 40, 2, "the message area", Shown::Message},
    // The titles of the diameter and dressing screens stand right of a label and a pictogram.
    {127, 128, 17, 1, "the title beside the label", Shown::Plain},
    {129, 130, 22, 1, "the title label", Shown::Plain},
    {131, 149, 40, 2, "the message area", Shown::Message},
    // "  FV = " or "  SPEED = " and the value follow.
    {150, 150, 23, 1, "the program information line before its value", Shown::Plain},
    // " INCL = ", " INCP = " and two values (four decimals in inch) follow.
    {151, 151, 10, 1, "the program information line before its values", Shown::Plain},
    {152, 152, 31, 1, "the program information line before its value", Shown::Plain},
    {153, 153, 23, 1, "the program information line before its value", Shown::Plain},
    {154, 154, 38, 1, "the program information line", Shown::Plain},
    // The length and " mm" follow.
    {155, 155, 27, 1, "the program information line before its value", Shown::Plain},
    // The speed and " m/s" follow.
    {156, 156, 32, 1, "the program information line before its value", Shown::Plain},
    {157, 157, 38, 1, "the program information line", Shown::Plain},
    {160, 161, 15, 1, "a list value", Shown::Plain},
    {162, 169, 40, 2, "the message area", Shown::Message},
    {170, 177, 31, 1, "the program list", Shown::Plain},
    {178, 199, 40, 2, "the message area", Shown::Message},
    {200, 399, 36, 2, "a help line", Shown::Plain},
    {400, 511, 50, 20, "a help page", Shown::Page},
};

struct Entry {
    std::string text;  // display codes
    int line = 0;
};
struct Source {
    std::string file;
    int number = -1;
    int number_line = 0;
    std::string id;
    bool has_id = false;
    std::vector<int> also;  // further language numbers that show these texts
    int also_line = 0;
    std::map<int, Entry> texts;
};

struct Failure {
    std::string msg;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
    throw Failure{file + ":" + std::to_string(line) + ": " + what};
}

// ---- source text <-> display codes ------------------------------------------------------------

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode(const std::string& src, const std::string& file, int line) {
    std::string out;
    for (size_t i = 0; i < src.size();) {
        const char c = src[i];
        if (c == '\\') {
            if (i + 1 >= src.size()) fail(file, line, "a backslash ends the line (write \\\\)");
            const char e = src[i + 1];
            if (e == 'r') {
                out += '\r';
                i += 2;
            } else if (e == '\\') {
                out += '\\';
                i += 2;
            } else if (e == 'x') {
                const int h = i + 2 < src.size() ? hexval(src[i + 2]) : -1;
                const int l = i + 3 < src.size() ? hexval(src[i + 3]) : -1;
                if (h < 0 || l < 0) fail(file, line, "\\x needs two hexadecimal digits");
                if (h == 0 && l == 0) fail(file, line, "a text cannot hold the code 00");
                out += static_cast<char>(h * 16 + l);
                i += 4;
            } else {
                fail(file, line,
                     std::string("unknown escape \\") + e + " (use \\r, \\\\ or \\xNN)");
            }
            continue;
        }
        uint32_t cp = 0;
        const int n = utf8_get(src.data() + i, static_cast<int>(src.size() - i), &cp);
        if (n == 0) fail(file, line, "malformed UTF-8");
        const int code = cp895_from_unicode(cp);
        if (code < 0) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "the display fonts have no character U+%04X '%s'",
                          static_cast<unsigned>(cp), src.substr(i, n).c_str());
            if (cp < 0x20)
                std::snprintf(buf, sizeof buf, "control character U+%04X (write \\x%02X)",
                              static_cast<unsigned>(cp), static_cast<unsigned>(cp));
            fail(file, line, buf);
        }
        out += static_cast<char>(code);
        i += n;
    }
    return out;
}

}  // namespace

// The source form of one line of display codes (no carriage returns in it).
std::string encode_line(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        const uint32_t cp = cp895_to_unicode(c);
        const bool last_blank = c == ' ' && s.find_first_not_of(' ', i) == std::string::npos;
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (cp == 0 || last_blank) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            char buf[5];
            out.append(buf, utf8_put(buf, cp));
        }
    }
    return out;
}

namespace {

// ---- build ------------------------------------------------------------------------------------

std::string trim_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string after_separator(const std::string& line, size_t pos) {
    return (pos < line.size() && line[pos] == ' ') ? line.substr(pos + 1) : line.substr(pos);
}

Source parse(const std::string& path, const std::string& name) {
    std::string data;
    if (!read_all(path, data)) throw Failure{name + ": cannot be read"};
    if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) data.erase(0, 3);
    Source src;
    src.file = name;
    int lineno = 0;
    Entry* cur = nullptr;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos) end = data.size();
        const std::string line = trim_right(data.substr(start, end - start));
        start = end + 1;
        ++lineno;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') {
            if (first == std::string::npos) cur = nullptr;  // a blank line ends a page
            continue;
        }
        if (line[first] == '|') {
            if (!cur) fail(name, lineno, "a continuation line '|' without a text before it");
            cur->text += '\r';
            cur->text += decode(after_separator(line, first + 1), name, lineno);
            continue;
        }
        cur = nullptr;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            fail(name, lineno, "expected 'NUMBER: text', 'id: XX' or 'language: N'");
        const std::string key = line.substr(first, colon - first);
        const std::string value = after_separator(line, colon + 1);
        if (key == "id") {
            src.id = decode(value, name, lineno);
            if (src.id.size() > 4) fail(name, lineno, "a language id has at most 4 characters");
            src.has_id = true;
        } else if (key == "also") {
            // "also: 3 4 5": languages without texts of their own that show these.
            std::string v = value;
            std::replace(v.begin(), v.end(), ',', ' ');
            const char* p = v.c_str();
            while (*p) {
                char* e = nullptr;
                const long n = std::strtol(p, &e, 10);
                if (e == p || n < 0 || n >= kLangs || (*e && *e != ' '))
                    fail(name, lineno, "'also:' takes language numbers 0..15");
                src.also.push_back(static_cast<int>(n));
                p = e;
                while (*p == ' ') ++p;
            }
            src.also_line = lineno;
        } else if (key == "language") {
            char* e = nullptr;
            const long n = std::strtol(value.c_str(), &e, 10);
            if (value.empty() || *e || n < 0 || n >= kLangs)
                fail(name, lineno, "the language number must be 0..15");
            src.number = static_cast<int>(n);
            src.number_line = lineno;
        } else if (!key.empty() && key.find_first_not_of("0123456789") == std::string::npos) {
            const long n = key.size() > 4 ? 99999 : std::strtol(key.c_str(), nullptr, 10);
            if (n >= kTexts) fail(name, lineno, "text number " + key + " is outside 0..511");
            auto [it, fresh] = src.texts.try_emplace(static_cast<int>(n));
            if (!fresh)
                fail(
                    name, lineno,
                    "text " + key + " is already given on line " + std::to_string(it->second.line));
            it->second.text = decode(value, name, lineno);
            it->second.line = lineno;
            cur = &it->second;
        } else {
            fail(name, lineno,
                 "unknown key '" + key + "' (expected a text number, id or language)");
        }
    }
    if (src.number < 0) fail(name, lineno, "no 'language: N' line");
    if (!src.has_id) fail(name, lineno, "no 'id: XX' line");
    return src;
}

// Letters of the display's code page that the system font lacks (it has the Czech letters
// only); titles, soft keys and the bold parts of help pages are drawn with it.
bool system_font_lacks(uint8_t c) {
    return c == 0x81 || c == 0x84 || c == 0x8E || c == 0x94 || c == 0x9A || c == 0xE1 || c == 0xE6;
}

void check_limits(const Source& src) {
    auto warn = [&](int line, const std::string& what) {
        std::fprintf(stderr, "%s:%d: warning: %s\n", src.file.c_str(), line, what.c_str());
    };
    for (const auto& kv : src.texts) {
        const int no = kv.first;
        const Entry& e = kv.second;
        const Limit* l = nullptr;
        for (const Limit& k : kLimits)
            if (no >= k.lo && no <= k.hi) l = &k;
        if (!l) continue;
        const bool page = l->shown == Shown::Page;
        const bool title = no >= 127 && no <= 130;
        // Characters as the screen shows them: a page's %b switches bold and takes no room, a
        // message's %b and %w become two and four hex digits, %% one percent sign; a plain text
        // shows every character as it stands.
        int lines = 1;
        int shown = 0;
        bool bold = false;
        auto end_line = [&] {
            if (shown > l->chars)
                warn(e.line, "text " + std::to_string(no) + ", line " + std::to_string(lines) +
                                 " has " + std::to_string(shown) + " characters; " + l->where +
                                 " shows about " + std::to_string(l->chars));
            shown = 0;
        };
        for (size_t i = 0; i < e.text.size(); ++i) {
            const uint8_t c = static_cast<uint8_t>(e.text[i]);
            if (c == '\r') {
                end_line();
                ++lines;
                continue;
            }
            if (c == '%' && l->shown != Shown::Plain && i + 1 < e.text.size()) {
                const char x = e.text[++i];
                if (x == 'b' && page) bold = !bold;
                shown += x == '%' ? 1 : x == 'w' ? 4 : (x == 'b' && !page) ? 2 : 0;
                continue;
            }
            ++shown;
            if ((title || bold) && system_font_lacks(c)) {
                char u[8] = {};
                utf8_put(u, cp895_to_unicode(c));
                warn(e.line, "text " + std::to_string(no) + ": '" + u +
                                 "' is not in the system font " +
                                 (title ? "the title" : "bold text") + " is drawn with");
            }
        }
        end_line();
        if (l->shown == Shown::Plain && e.text.find("%%") != std::string::npos)
            warn(e.line, "text " + std::to_string(no) + ": " + l->where +
                             " shows %% as two percent signs (write one %)");
        if (lines > l->lines)
            warn(e.line, "text " + std::to_string(no) + " has " + std::to_string(lines) +
                             " lines; " + l->where + " shows " + std::to_string(l->lines));
    }
}

}  // namespace

int cmd_build(const std::string& srcdir, const std::string& outdir) {
    DIR* d = opendir(srcdir.c_str());
    if (!d) {
        std::fprintf(stderr, "opdisplay-texts: %s: cannot open the source directory\n",
                     srcdir.c_str());
        return 1;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        std::fprintf(stderr, "opdisplay-texts: %s: no .txt language sources\n", srcdir.c_str());
        return 1;
    }

    std::vector<uint16_t> index(kLangs * kTexts, kMissing);
    std::string text(kHeader, '\0');
    std::map<int, std::string> seen;  // language number -> file
    try {
        std::vector<Source> sources;
        for (const auto& n : names) sources.push_back(parse(srcdir + "/" + n, srcdir + "/" + n));
        std::stable_sort(sources.begin(), sources.end(),
                         [](const Source& a, const Source& b) { return a.number < b.number; });
        for (const Source& src : sources) {
            if (seen.count(src.number))
                fail(src.file, src.number_line,
                     "language " + std::to_string(src.number) + " is already given by " +
                         seen[src.number]);
            seen[src.number] = src.file;
            check_limits(src);

            // The block: every text once, in number order; equal texts share their bytes.
            while (text.size() % 4) text += '\0';
            const size_t start = text.size();
            if (start > kMaxBlockStart)
                fail(src.file, src.number_line,
                     "TEXT.BIN is too large: the block of this language would start beyond "
                     "byte 262140");
            std::string block;
            std::map<std::string, uint16_t> placed;
            for (const auto& [no, e] : src.texts) {
                auto it = placed.find(e.text);
                if (it == placed.end()) {
                    if (block.size() + e.text.size() + 1 > kBlock)
                        fail(src.file, e.line,
                             "the texts of this language pass 64 KB (at text " +
                                 std::to_string(no) + ")");
                    // Position 0xFFFF marks a missing text; only an empty text can land there,
                    // and it can stand on the NUL that ends the text before it instead.
                    const size_t at = block.size() == kMissing ? block.size() - 1 : block.size();
                    it = placed.emplace(e.text, static_cast<uint16_t>(at)).first;
                    if (at == block.size()) {
                        block += e.text;
                        block += '\0';
                    }
                }
                index[src.number * kTexts + no] = it->second;
            }
            text += block;
            // Language 0 right after the header keeps the customary position 0.
            const size_t ptr = start == kHeader ? 0 : start / 4;
            text[2 * src.number] = static_cast<char>(ptr & 0xFF);
            text[2 * src.number + 1] = static_cast<char>(ptr >> 8);
            std::memcpy(&text[64 + 4 * src.number], src.id.data(), src.id.size());
        }
        // Languages named by "also:" share the block, the index and the id of their source.
        for (const Source& src : sources) {
            for (int a : src.also) {
                if (seen.count(a))
                    fail(src.file, src.also_line,
                         "language " + std::to_string(a) + " is already given by " + seen[a]);
                seen[a] = src.file;
                std::copy_n(index.begin() + src.number * kTexts, kTexts,
                            index.begin() + a * kTexts);
                text[2 * a] = text[2 * src.number];
                text[2 * a + 1] = text[2 * src.number + 1];
                std::memcpy(&text[64 + 4 * a], &text[64 + 4 * src.number], 4);
            }
        }
    } catch (const Failure& f) {
        std::fprintf(stderr, "%s\n", f.msg.c_str());
        return 1;
    }

    std::string idx(kIndexBytes, '\0');
    for (size_t i = 0; i < index.size(); ++i) {
        idx[2 * i] = static_cast<char>(index[i] & 0xFF);
        idx[2 * i + 1] = static_cast<char>(index[i] >> 8);
    }
    if (!make_dirs(outdir) || !write_all(outdir + "/INDEX.BIN", idx) ||
        !write_all(outdir + "/TEXT.BIN", text)) {
        std::fprintf(stderr, "opdisplay-texts: %s: cannot write the text files\n", outdir.c_str());
        return 1;
    }
    return 0;
}

}  // namespace texts
