// opdisplay-texts: compiles the language sources (one UTF-8 file per language) into
// TEXTS/INDEX.BIN and TEXTS/TEXT.BIN, turns an existing pair back into sources, and fetches one
// text the way the display does.
//
//   opdisplay-texts build SRC_DIR OUT_DIR
//   opdisplay-texts dump DATA_DIR OUT_DIR
//   opdisplay-texts get DATA_DIR LANG NUMBER [--maxlen N] [--raw]
//
// Source format (one file per language, any name ending in .txt):
//
//   # a comment line
//   id: EN                     the identifier shown for the language (at most 4 characters)
//   language: 2                its number 0..15 (the controller's language byte)
//   also: 3 4                  languages without texts of their own that show these
//   98: Link to the controller lost
//   115: Workpiece diameter measured?\rYES = accept, NO = repeat
//   400: %bFirst line of a page%b
//      | second line           a continuation: a carriage return, then the text
//
// The text starts after the colon (or the bar) and one blank. Blanks at the end of a line are
// dropped; write \x20 for one that belongs to the text. Escapes: \r carriage return, \\ a
// backslash, \xNN any display code 01..FF. Every other character must be one the display fonts
// have (ASCII and the accented letters of the display's code page).
//
// The build command is in build.cpp.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cli/version.h"
#include "host/host.h"
#include "host/stdfds.h"
#include "text/cp895.h"
#include "text/lang.h"
#include "texts.h"

using texts::cmd_build;
using texts::encode_line;
using texts::kBlock;
using texts::kHeader;
using texts::kIndexBytes;
using texts::kLangs;
using texts::kMissing;
using texts::kTexts;
using texts::make_dirs;
using texts::read_all;
using texts::write_all;

namespace {

const char kUsage[] =
    "usage: opdisplay-texts build SRC_DIR OUT_DIR\n"
    "       opdisplay-texts dump DATA_DIR OUT_DIR\n"
    "       opdisplay-texts get DATA_DIR LANG NUMBER [--maxlen N] [--raw]\n"
    "       opdisplay-texts --version\n"
    "\n"
    "  build  compiles SRC_DIR/*.txt (one UTF-8 file per language) into OUT_DIR/INDEX.BIN\n"
    "         and OUT_DIR/TEXT.BIN\n"
    "  dump   writes the texts of DATA_DIR (a directory holding TEXTS/, or TEXTS itself)\n"
    "         back as source files into OUT_DIR\n"
    "  get    prints text NUMBER (0..511) of language LANG (0..15) as the display fetches\n"
    "         it: at most N characters (default 2047); UTF-8 with each carriage return as a\n"
    "         line break, or the display's bytes unchanged with --raw\n"
    "\n"
    "Exit status: 0 done, 1 a bad input file, 2 a usage error.\n";

}  // namespace

namespace texts {

// Inputs are regular files of at most 16 MiB: the display reads no more than 16 KB of INDEX.BIN
// and about 320 KB of TEXT.BIN, and the sources of 512 texts are far smaller; the bound keeps a
// device or a wrong path from being read without end.
bool read_all(const std::string& path, std::string& out) {
    std::string err;
    return host::read_input_file(path, 16u << 20, &out, &err);
}

bool write_all(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

bool make_dirs(const std::string& path) {
    std::string cur;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!cur.empty() && mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) cur += path[i];
    }
    return true;
}

}  // namespace texts

namespace {

bool is_dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Finds an entry of dir by name, ignoring case; empty when absent.
std::string find_ci(const std::string& dir, const char* name) {
    DIR* d = opendir(dir.c_str());
    if (!d) return "";
    std::string found;
    while (dirent* e = readdir(d))
        if (strcasecmp(e->d_name, name) == 0) {
            found = dir + "/" + e->d_name;
            break;
        }
    closedir(d);
    return found;
}

// ---- dump -------------------------------------------------------------------------------------

// The directory that holds INDEX.BIN and TEXT.BIN: DATA_DIR/TEXTS, or DATA_DIR itself.
std::string texts_dir(const std::string& data) {
    const std::string sub = find_ci(data, "TEXTS");
    if (!sub.empty() && is_dir(sub)) return sub;
    return data;
}

bool read_pair(const std::string& dir, std::string& idx, std::string& text) {
    const std::string i = find_ci(dir, "INDEX.BIN"), t = find_ci(dir, "TEXT.BIN");
    if (i.empty() || !read_all(i, idx)) {
        std::fprintf(stderr, "opdisplay-texts: %s: no readable INDEX.BIN\n", dir.c_str());
        return false;
    }
    if (t.empty() || !read_all(t, text)) {
        std::fprintf(stderr, "opdisplay-texts: %s: no readable TEXT.BIN\n", dir.c_str());
        return false;
    }
    return true;
}

int cmd_dump(const std::string& data, const std::string& outdir) {
    std::string idx, text;
    const std::string dir = texts_dir(data);
    if (!read_pair(dir, idx, text)) return 1;
    // Short files read as the display reads them: missing index entries and header bytes as 0.
    idx.resize(std::max(idx.size(), kIndexBytes), '\0');
    std::string head = text.substr(0, std::min(text.size(), kHeader));
    head.resize(kHeader, '\0');
    auto u16 = [](const std::string& b, size_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                                     (static_cast<uint8_t>(b[at + 1]) << 8));
    };
    if (!make_dirs(outdir)) {
        std::fprintf(stderr, "opdisplay-texts: %s: cannot create the directory\n", outdir.c_str());
        return 1;
    }
    // A language with the block position, the index and the id of an earlier one shows the same
    // texts: it is written as an "also:" line of that language.
    auto same = [&](int a, int b) {
        return head.compare(2 * a, 2, head, 2 * b, 2) == 0 &&
               head.compare(64 + 4 * a, 4, head, 64 + 4 * b, 4) == 0 &&
               idx.compare(2 * a * kTexts, 2 * kTexts, idx, 2 * b * kTexts, 2 * kTexts) == 0;
    };
    std::map<std::string, int> used;
    int written = 0;
    for (int l = 0; l < kLangs; ++l) {
        bool any = false;
        for (int n = 0; n < kTexts; ++n) any |= u16(idx, 2 * (l * kTexts + n)) != kMissing;
        if (!any) continue;
        bool alias = false;
        for (int k = 0; k < l && !alias; ++k) alias = same(k, l);
        if (alias) continue;
        std::string also;
        for (int k = l + 1; k < kLangs; ++k)
            if (same(l, k)) also += (also.empty() ? "" : " ") + std::to_string(k);
        size_t pos = static_cast<size_t>(u16(head, 2 * l)) * 4;
        if (pos == 0) pos = kHeader;
        std::string block = pos < text.size() ? text.substr(pos, kBlock) : std::string();
        block.resize(kBlock, '\0');

        std::string id(head.data() + 64 + 4 * l, 4);
        id.erase(std::find(id.begin(), id.end(), '\0'), id.end());
        std::string base;
        for (char c : id)
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                base += static_cast<char>(c | 0x20 * (c >= 'A' && c <= 'Z'));
        if (base.empty() || used.count(base)) base = "lang" + std::to_string(l);
        used[base] = l;

        std::string out = "# Language texts, dumped by opdisplay-texts.\n";
        out += "id: " + encode_line(id) + "\nlanguage: " + std::to_string(l) + "\n";
        if (!also.empty()) out += "also: " + also + "\n";
        out += "\n";
        for (int n = 0; n < kTexts; ++n) {
            uint16_t p = u16(idx, 2 * (l * kTexts + n));
            if (p == kMissing) continue;
            std::string s;
            for (size_t k = 0; k < kBlock && block[p]; ++k, p = static_cast<uint16_t>(p + 1))
                s += block[p];
            // Texts of several lines beyond a message's two are written as continuation lines.
            const bool page = std::count(s.begin(), s.end(), '\r') >= 2;
            size_t start = 0;
            for (bool first = true;; first = false) {
                size_t end = page ? s.find('\r', start) : std::string::npos;
                const std::string part =
                    encode_line(s.substr(start, end == std::string::npos ? end : end - start));
                std::string line = first ? std::to_string(n) + ":" : std::string("   |");
                if (!part.empty()) line += " " + part;
                out += line + "\n";
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
        if (!write_all(outdir + "/" + base + ".txt", out)) {
            std::fprintf(stderr, "opdisplay-texts: %s/%s.txt: cannot be written\n", outdir.c_str(),
                         base.c_str());
            return 1;
        }
        ++written;
    }
    if (written == 0)
        std::fprintf(stderr, "opdisplay-texts: %s: no language has texts\n", dir.c_str());
    return 0;
}

// ---- get --------------------------------------------------------------------------------------

// The store asks for ".\TEXTS\INDEX.BIN"; the tool hands it the file of the directory found.
long tool_reader(const char* path, uint8_t* buf, size_t cap, size_t offset) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return host::file_read(name, buf, cap, offset);
}

bool parse_int(const char* s, long lo, long hi, long& v) {
    char* e = nullptr;
    errno = 0;
    v = std::strtol(s, &e, 10);
    return *s && !*e && errno == 0 && v >= lo && v <= hi;
}

int usage_error(const char* msg) {
    std::fprintf(stderr, "opdisplay-texts: %s (see --help)\n", msg);
    return 2;
}

int cmd_get(int argc, char** argv) {
    long lang = 0, no = 0, maxlen = 2047;
    bool raw = false;
    std::vector<const char*> pos;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--raw") == 0) {
            raw = true;
        } else if (std::strcmp(argv[i], "--maxlen") == 0) {
            if (i + 1 >= argc || !parse_int(argv[i + 1], 0, 2047, maxlen))
                return usage_error("--maxlen needs a number 0..2047");
            ++i;
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return usage_error((std::string("unknown option ") + argv[i]).c_str());
        } else {
            pos.push_back(argv[i]);
        }
    }
    if (pos.size() != 3) return usage_error("get needs DATA_DIR LANG NUMBER");
    if (!parse_int(pos[1], 0, 15, lang)) return usage_error("LANG must be 0..15");
    if (!parse_int(pos[2], 0, 511, no)) return usage_error("NUMBER must be 0..511");

    const std::string dir = texts_dir(pos[0]);
    host::set_data_dir(dir.c_str());
    LangUseReader(tool_reader);
    const int r = InitLang();
    if (r != 0) {
        std::fprintf(stderr, "opdisplay-texts: %s: %s cannot be read\n", dir.c_str(),
                     r == 1 ? "INDEX.BIN" : "TEXT.BIN");
        return 1;
    }
    SetLang(static_cast<int>(lang));
    static char buf[2048];
    ldtx(buf, static_cast<int>(no), static_cast<int>(maxlen));
    std::string out;
    if (raw) {
        out = buf;
    } else {
        // Letters as UTF-8, each carriage return as a line break, spacers and pictograms as \xNN.
        for (const char* p = buf; *p; ++p) {
            const uint8_t c = static_cast<uint8_t>(*p);
            char u[8];
            if (c == '\r')
                out += '\n';
            else if (const uint32_t cp = cp895_to_unicode(c))
                out.append(u, utf8_put(u, cp));
            else
                out.append(u, std::snprintf(u, sizeof u, "\\x%02X", c));
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    host::std_fds_guard("opdisplay-texts");
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0)
        return cli::print_version("opdisplay-texts");
    if (argc < 2) return usage_error("no command given");
    const std::string cmd = argv[1];
    if (cmd == "build" || cmd == "dump") {
        if (argc != 4) return usage_error((cmd + " needs two directories").c_str());
        return cmd == "build" ? cmd_build(argv[2], argv[3]) : cmd_dump(argv[2], argv[3]);
    }
    if (cmd == "get") return cmd_get(argc - 2, argv + 2);
    return usage_error(("unknown command '" + cmd + "'").c_str());
}
