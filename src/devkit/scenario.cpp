// The scenario reader (format in scenario.h).
#include "devkit/scenario.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host/files.h"
#include "link/frame.h"
#include "text/cp895.h"

namespace devkit {

namespace {

// The top file has depth 0 and an include is refused once depth is 8, so a chain holds at most
// nine files. A file that includes itself therefore ends in an error instead of endless recursion.
constexpr int kMaxIncludeDepth = 8;
// A scenario sets at most the 1024 bytes of a frame, one field a line: the largest in use are a
// few KB. The bound keeps a wrong path (a device, a disk image) from being read without end.
constexpr size_t kMaxFileBytes = 1 << 20;

// An all-blank string comes back empty: b reaches e and the second loop does not run. The casts
// matter because isspace is undefined for negative char values, which UTF-8 bytes can be.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Cuts a '#' comment that is not inside double quotes.
std::string strip_comment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Inside quotes a backslash hides the next character, so an escaped quote does not end the
        // string: in "a\"#b" the '#' stays part of the text.
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '#' && !quoted) {
            return line.substr(0, i);
        }
    }
    return line;
}

// Accepts one optional sign, then decimal, 0x or 0b digits, with blanks allowed around the whole.
// *out is written only on success. A leading zero does not mean octal: "010" is 10.
bool parse_int(const std::string& s, long long* out) {
    std::string t = trim(s);
    if (t.empty()) return false;
    bool neg = false;
    size_t i = 0;
    if (t[0] == '-' || t[0] == '+') {
        neg = t[0] == '-';
        i = 1;
    }
    int base = 10;
    // The size test needs a character after the zero, so a plain "0" stays decimal. A bare "0x"
    // passes here but is refused below, because no digits follow the prefix.
    if (t.size() > i + 1 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (t.size() > i + 1 && t[i] == '0' && (t[i + 1] == 'b' || t[i + 1] == 'B')) {
        base = 2;
        i += 2;
    }
    if (i >= t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        int d;
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        // Letters up to f are decoded for all bases, and this test sorts them out: 'a' is 10,
        // which base 16 takes and base 10 refuses.
        if (d >= base) return false;
        v = v * base + d;
        // Testing after each digit keeps v far from overflow: it is at most 0xFFFFFFFF before the
        // next multiplication by at most 16. The limit applies to the magnitude, before the sign.
        if (v > 0xFFFFFFFFLL) return false;
    }
    *out = neg ? -v : v;
    return true;
}

// "bytes" has no Enc value of its own: it reports U8 and sets *raw, which sends apply_line down
// its separate hex path. An unknown name leaves *e unchanged.
bool parse_enc(const std::string& s, Enc* e, bool* raw) {
    *raw = false;
    if (s == "u8")
        *e = Enc::U8;
    else if (s == "s8")
        *e = Enc::S8;
    else if (s == "u16")
        *e = Enc::U16;
    else if (s == "s24")
        *e = Enc::S24;
    else if (s == "s24f")
        *e = Enc::S24F;
    else if (s == "text16")
        *e = Enc::Text16;
    else if (s == "bits")
        *e = Enc::Bits;
    else if (s == "bytes") {
        *e = Enc::U8;
        *raw = true;
    } else
        return false;
    return true;
}

// A double-quoted string into display codes. Returns false with a reason.
bool parse_text(const std::string& v, std::string* out, std::string* why) {
    std::string t = trim(v);
    // The length test comes first so that a single quote character cannot serve as both the
    // opening and the closing one.
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') {
        *why = "a text value is written in double quotes";
        return false;
    }
    t = t.substr(1, t.size() - 2);
    out->clear();
    for (size_t i = 0; i < t.size();) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        if (c == '\\') {
            if (i + 1 >= t.size()) {
                *why = "a lone backslash ends the text";
                return false;
            }
            char n = t[i + 1];
            if (n == '"' || n == '\\') {
                out->push_back(n);
                // Both hex digits must lie inside the text, hence i + 3. The value goes out as a
                // display code directly, without the Unicode conversion below: \x41 appends the
                // byte 0x41.
                i += 2;
            } else if (n == 'x' && i + 3 < t.size() + 0 &&
                       std::isxdigit(static_cast<unsigned char>(t[i + 2])) &&
                       std::isxdigit(static_cast<unsigned char>(t[i + 3]))) {
                out->push_back(
                    static_cast<char>(std::strtol(t.substr(i + 2, 2).c_str(), nullptr, 16)));
                i += 4;
            } else {
                *why = "unknown escape in the text (use \\\" \\\\ or \\xNN)";
                return false;
            }
        } else if (c < 0x80) {
            out->push_back(static_cast<char>(c));
            ++i;
        } else {
            uint32_t cp = 0;
            // A malformed sequence and a character without a display code both end up as -1 and
            // share one error.
            int len = utf8_get(t.c_str() + i, static_cast<int>(t.size() - i), &cp);
            int code = len > 0 ? cp895_from_unicode(cp) : -1;
            if (code < 0) {
                *why = "the text holds a character the display does not have";
                return false;
            }
            out->push_back(static_cast<char>(code));
            i += static_cast<size_t>(len);
        }
    }
    // The limit counts display codes, not UTF-8 bytes: 16 accented letters fit although they take
    // more than 16 bytes in the file.
    if (out->size() > 16) {
        *why = "a text16 value holds at most 16 characters";
        return false;
    }
    return true;
}

// What one file needs while it is read. Includes work on a copy, so dir and depth return to the
// including file's values by themselves, while the pointers keep all files writing to the same
// frame, host state and error text.
struct Ctx {
    uint8_t* frame;
    HostState* hs;
    std::string* err;
    std::string dir;  // directory of the file, for includes
    int depth;
};

// Returns false in all cases so that callers can report and leave in one statement. err may be
// null, in which case the reason is dropped.
bool fail(Ctx& c, const std::string& name, int line, const std::string& why) {
    if (c.err) *c.err = name + ":" + std::to_string(line) + ": " + why;
    return false;
}

bool apply(const std::string& text, const std::string& name, Ctx& c);

bool apply_path(const std::string& path, Ctx& c, const std::string& from, int line) {
    std::string text, why;
    if (!host::read_input_file(path, kMaxFileBytes, &text, &why)) {
        // An empty from marks the top file, which no scenario line asked for, so the reason stands
        // alone. For an include, the error names the line that holds the include.
        if (from.empty()) {
            if (c.err) *c.err = why;
            return false;
        }
        return fail(c, from, line, "cannot read the included file " + why);
    }
    Ctx sub = c;
    size_t slash = path.rfind('/');
    // The trailing slash is kept so that apply_line can simply append a name: "a/b.txt" gives
    // "a/". A path without a slash gives "", which leaves included names relative to the working
    // directory.
    sub.dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    return apply(text, path, sub);
}

// Each key picks its slot and upper limit, with 0..1 as the default range. Negative values are
// refused, so a scenario cannot write the -1 that stands for "not mentioned".
bool set_host(Ctx& c, const std::string& name, int line, const std::string& key,
              const std::string& val) {
    long long v;
    if (!parse_int(val, &v)) return fail(c, name, line, "the value of " + key + " is not a number");
    int* slot = nullptr;
    long long hi = 1;
    if (key == "@buttons")
        slot = &c.hs->buttons, hi = 15;
    else if (key == "@bflag")
        slot = &c.hs->bflag;
    else if (key == "@linklost")
        slot = &c.hs->link_lost;
    else if (key == "@lcd")
        slot = &c.hs->lcd;
    else if (key == "@fnswitch")
        slot = &c.hs->fnswitch, hi = 7;
    else
        return fail(c, name, line, "unknown host setting " + key);
    if (v < 0 || v > hi) return fail(c, name, line, key + " must be 0.." + std::to_string(hi));
    *slot = static_cast<int>(v);
    return true;
}

// Handles one line in a fixed order: comment, include, '@' setting, then field. The include test
// must precede the search for '=', since an include line need not have one.
bool apply_line(const std::string& raw, const std::string& name, int line, Ctx& c) {
    std::string s = trim(strip_comment(raw));
    if (s.empty()) return true;
    if (s.compare(0, 8, "include ") == 0) {
        if (c.depth >= kMaxIncludeDepth) return fail(c, name, line, "includes nest too deep");
        std::string t = trim(s.substr(8));
        if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
        if (t.empty()) return fail(c, name, line, "include needs a file name");
        // An absolute path is used as it is; another one is taken from the directory of the file
        // being read, not from the working directory.
        std::string path = (!t.empty() && t[0] == '/') ? t : c.dir + t;
        Ctx sub = c;
        sub.depth = c.depth + 1;
        return apply_path(path, sub, name, line);
    }
    // Only the first '=' splits the line, so a text value may contain more of them, as in lcd1 =
    // "A=B".
    size_t eq = s.find('=');
    if (eq == std::string::npos) return fail(c, name, line, "expected 'field = value'");
    std::string key = trim(s.substr(0, eq));
    std::string val = trim(s.substr(eq + 1));
    if (key.empty()) return fail(c, name, line, "a field name or offset is missing before '='");
    if (val.empty()) return fail(c, name, line, "a value is missing after '='");
    if (key[0] == '@') {
        // Without a host state to fill, '@' lines are skipped with neither their key nor their
        // value checked.
        if (c.hs == nullptr) return true;
        return set_host(c, name, line, key, val);
    }

    // field: NAME[+N] or OFFSET, then an optional :enc
    std::string encs;
    // The value is already cut off, so a colon inside a quoted text cannot be taken for the
    // encoding mark.
    size_t colon = key.find(':');
    if (colon != std::string::npos) {
        encs = trim(key.substr(colon + 1));
        key = trim(key.substr(0, colon));
    }
    int off = -1;
    Enc enc = Enc::U8;
    bool raw_bytes = false;
    long long n;
    if (std::isdigit(static_cast<unsigned char>(key[0]))) {
        if (!parse_int(key, &n)) return fail(c, name, line, "bad offset '" + key + "'");
        off = static_cast<int>(n);
        // The test uses n rather than off: n can be as large as 0xFFFFFFFF, and its narrowed copy
        // may only be used once n is known to be in range.
        if (n < 0 || n >= frame::kSize)
            return fail(c, name, line, "offset outside the frame (0..0x3FF)");
    } else {
        std::string base = key;
        long long add = 0;
        size_t plus = key.find('+');
        if (plus != std::string::npos) {
            base = trim(key.substr(0, plus));
            if (!parse_int(key.substr(plus + 1), &add) || add < 0)
                return fail(c, name, line, "bad distance after '+' in '" + key + "'");
        }
        const Field* f = FindField(base.c_str());
        if (f == nullptr) return fail(c, name, line, "unknown field '" + base + "'");
        // Bounding add first keeps the cast and the sum below within int. The sum may still pass
        // the end of the frame; the width and byte checks further down catch that.
        if (add >= frame::kSize) return fail(c, name, line, "offset outside the frame (0..0x3FF)");
        off = f->off + static_cast<int>(add);
        // The named field's encoding also applies after "+N", so name+8 is read like name unless
        // an encoding follows ':'.
        enc = f->enc;
    }
    if (!encs.empty() && !parse_enc(encs, &enc, &raw_bytes))
        return fail(c, name, line,
                    "unknown encoding '" + encs + "' (u8 s8 u16 s24 s24f text16 bits bytes)");

    if (raw_bytes) {
        std::istringstream in(val);
        std::string tok;
        int i = 0;
        while (in >> tok) {
            long long b;
            // Bytes are hex with or without the prefix, so "10" means 16. A sign is refused,
            // because "-1" turns into "0x-1" and '-' is not a digit.
            std::string t = tok.compare(0, 2, "0x") == 0 ? tok : "0x" + tok;
            if (!parse_int(t, &b) || b < 0 || b > 255)
                return fail(c, name, line, "bad byte '" + tok + "'");
            // Checked per byte, since the count is not known beforehand. Bytes ahead of the
            // failing one are already in the frame.
            if (off + i >= frame::kSize)
                return fail(c, name, line, "the bytes run past the end of the frame");
            c.frame[off + i++] = static_cast<uint8_t>(b);
        }
        return true;
    }
    // This one check covers all the writes through p below, so EncWidth has to count each byte
    // stored there, including the flag byte of S24F.
    int width = frame::EncWidth(enc);
    if (off + width > frame::kSize)
        return fail(c, name, line, "the field runs past the end of the frame");
    uint8_t* p = c.frame + off;

    if (enc == Enc::Text16) {
        std::string text, why;
        if (!parse_text(val, &text, &why)) return fail(c, name, line, why);
        // All 16 places are written, so a shorter text leaves nothing of an earlier, longer one
        // behind.
        for (int i = 0; i < 16; ++i)
            p[i] = i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i]) : ' ';
        return true;
    }
    // -1 means that no flag was given; the store below then writes 0, replacing a flag set by an
    // earlier line.
    long long flag = -1;
    if (enc == Enc::S24F) {
        size_t comma = val.find(',');
        if (comma != std::string::npos) {
            if (!parse_int(val.substr(comma + 1), &flag) || flag < 0 || flag > 255)
                return fail(c, name, line, "the flag byte after ',' must be 0..255");
            val = val.substr(0, comma);
        }
    }
    long long v;
    if (!parse_int(val, &v)) return fail(c, name, line, "the value '" + val + "' is not a number");
    long long lo = 0, hi = 255;
    switch (enc) {
        case Enc::S8:
            lo = -128;
            break;
        case Enc::U16:
            hi = 0xFFFF;
            break;
        case Enc::S24:
        case Enc::S24F:
            // The range admits the signed and the unsigned spelling of the same 24 bits: -1 and
            // 0xFFFFFF both store FF FF FF.
            lo = -0x800000;
            hi = 0xFFFFFF;
            break;
        default:
            break;
    }
    if (v < lo || v > hi)
        return fail(c, name, line,
                    "the value " + val + " does not fit the field (" + std::to_string(lo) + ".." +
                        std::to_string(hi) + ")");
    // Conversion to unsigned is modulo 2^64, so negative values become two's complement and the
    // shifts are well defined. The high byte goes first: -2500 as S24 is stored as FF F6 3C.
    unsigned long long u = static_cast<unsigned long long>(v);
    switch (enc) {
        case Enc::U16:
            p[0] = static_cast<uint8_t>(u >> 8);
            p[1] = static_cast<uint8_t>(u);
            break;
        case Enc::S24:
        case Enc::S24F:
            p[0] = static_cast<uint8_t>(u >> 16);
            p[1] = static_cast<uint8_t>(u >> 8);
            p[2] = static_cast<uint8_t>(u);
            if (enc == Enc::S24F) p[3] = static_cast<uint8_t>(flag < 0 ? 0 : flag);
            break;
        default:
            p[0] = static_cast<uint8_t>(u);
            break;
    }
    return true;
}

// Lines take effect in order, so a later one overrides an earlier one, including values from an
// include above it. The first failing line stops the reading, with the earlier changes kept.
bool apply(const std::string& text, const std::string& name, Ctx& c) {
    std::istringstream in(text);
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        // getline removes only the '\n', so files with CRLF line ends need the '\r' taken off
        // here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!apply_line(line, name, no, c)) return false;
    }
    return true;
}

}  // namespace

bool apply_text(const std::string& text, const std::string& name, uint8_t frame[1024],
                HostState* hs, std::string* err) {
    Ctx c{frame, hs, err, "", 0};
    // The directory part of name serves as the base for includes, so name affects more than the
    // error messages.
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) c.dir = name.substr(0, slash + 1);
    return apply(text, name, c);
}

bool apply_file(const std::string& path, uint8_t frame[1024], HostState* hs, std::string* err) {
    Ctx c{frame, hs, err, "", 0};
    return apply_path(path, c, "", 0);
}

bool load(const std::string& path, uint8_t frame[1024], HostState* hs, std::string* err) {
    // Clearing comes before anything can fail, so bytes that a scenario does not mention are zero,
    // and an unreadable file leaves a zero frame.
    std::memset(frame, 0, frame::kSize);
    // The suffix is tested before the size, so a scenario that happens to be 1024 bytes long is
    // not taken for a raw frame. The comparison is case-sensitive.
    bool txt = path.size() >= 4 && path.compare(path.size() - 4, 4, ".txt") == 0;
    if (txt) return apply_file(path, frame, hs, err);
    std::string data;
    if (!host::read_input_file(path, kMaxFileBytes, &data, err)) return false;
    if (data.size() == static_cast<size_t>(frame::kSize)) {
        std::memcpy(frame, data.data(), frame::kSize);
        return true;
    }
    // The text is already in memory, so it goes straight to apply; the include directory that
    // apply_path would have set is worked out here.
    Ctx c{frame, hs, err, "", 0};
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) c.dir = path.substr(0, slash + 1);
    return apply(data, path, c);
}

}  // namespace devkit
