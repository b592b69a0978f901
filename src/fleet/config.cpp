// The publisher's settings and payloads: the broker's address, the machine name, the auth
// file and the JSON texts.
#include "fleet/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/input_file.h"

namespace fleet {

namespace {

// Shared by parse_url and check_name: a character added here becomes valid in machine names too.
// The explicit ranges keep the result independent of the locale.
bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

bool ipv6_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}

// Length of the UTF-8 sequence at p (1..4), or 0 when it is not one.
int utf8_len(const unsigned char* p) {
    const unsigned c = p[0];
    int n = 0;
    unsigned min = 0;
    if (c < 0x80) return 1;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    unsigned cp = c & (0x3F >> (n - 1));
    for (int i = 1; i < n; ++i) {
        // A terminating NUL is not a continuation byte, so a sequence cut off by the end of the
        // string stops here without reading past it.
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms, values above the Unicode range and surrogates: E0 80 80 decodes to
    // 0, below the 0x800 minimum for three bytes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

// Returns null on success, otherwise a static text saying what is wrong. *out is reset first and
// may be partly filled after a failure, so use it only when null comes back.
const char* parse_url(const char* text, BrokerUrl* out) {
    static const char kForm[] = "needs mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
    *out = BrokerUrl{};
    const char* p = text;
    if (std::strncmp(p, "mqtt://", 7) == 0) {
        p += 7;
    } else if (std::strncmp(p, "mqtts://", 8) == 0) {
        out->tls = true;
        p += 8;
    } else {
        return kForm;
    }
    out->port = out->tls ? 8883 : 1883;
    // The credentials have a file of their own: a URL is shown in the log and in ps.
    for (const char* q = p; *q && *q != '/'; ++q)
        if (*q == '@') return "takes no user or password: give them in --mqtt-auth-file";
    size_t n = 0;
    // An IPv6 address contains colons, so brackets must separate it from the port. They are not
    // copied into host.
    if (*p == '[') {
        const char* end = std::strchr(p, ']');
        if (end == nullptr || end == p + 1) return kForm;
        for (const char* q = p + 1; q < end; ++q)
            if (!ipv6_char(*q)) return kForm;
        n = static_cast<size_t>(end - p - 1);
        if (n >= sizeof out->host) return kForm;
        std::memcpy(out->host, p + 1, n);
        p = end + 1;
    } else {
        while (host_char(p[n])) ++n;
        // The >= leaves room for the terminating NUL.
        if (n == 0 || n >= sizeof out->host) return kForm;
        std::memcpy(out->host, p, n);
        p += n;
    }
    out->host[n] = 0;
    if (*p == ':') {
        ++p;
        // strtol would also accept leading blanks and a sign, so the first character must be a
        // digit. The length limit further down refuses zero-padded ports such as 001883.
        if (*p < '0' || *p > '9') return kForm;
        char* end = nullptr;
        errno = 0;
        const long port = std::strtol(p, &end, 10);
        if (errno != 0 || port < 1 || port > 65535 || end - p > 5) return "needs a port 1..65535";
        out->port = static_cast<int>(port);
        p = end;
    }
    if (*p == '/' && p[1] == 0) ++p;  // a closing slash is harmless
    if (*p != 0) return kForm;
    return nullptr;
}

const char* check_name(const char* name) {
    static const char kRule[] =
        "must be 1 to 64 letters, digits, '.', '-' and '_' that begin with a letter or a digit "
        "(no '/', '+' or '#', no '.', '..' or '-x')";
    const size_t n = std::strlen(name);
    if (n == 0 || n > static_cast<size_t>(kNameMax)) return kRule;
    // "." and ".." read as paths wherever a topic level becomes a file name (a consumer that
    // keeps each machine's data under its name), and a leading '-' as an option to the tools
    // and scripts that are handed the name.
    const char first = name[0];
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') ||
          (first >= '0' && first <= '9')))
        return kRule;
    for (size_t i = 0; i < n; ++i)
        if (!host_char(name[i])) return kRule;
    return nullptr;
}

const char* read_auth(const char* path, Auth* out) {
    // The returned reason may point into this buffer, so it must outlive the call. The next call
    // on the same thread can overwrite it.
    static thread_local char why[192];
    *out = Auth{};
    char buf[kAuthFileMax + 1];
    size_t len = 0;
    if (const char* bad = host::read_secret_file(path, S_IRGRP | S_IROTH, buf, sizeof buf, &len))
        return bad;
    // Lines by their length, not by a NUL: a NUL or a control character in a user or password
    // refuses the file, so that neither is ever cut short at it.
    const char* bad = nullptr;
    bool have_user = false, have_password = false;
    for (size_t at = 0; at < len && !bad;) {
        const char* line = buf + at;
        const char* nl = static_cast<const char*>(std::memchr(line, '\n', len - at));
        size_t n = nl ? static_cast<size_t>(nl - line) : len - at;
        // Steps over the newline before the '\r' is trimmed, while n is still the full line
        // length. A last line without a newline puts at beyond len, which ends the loop.
        at += n + 1;
        if (n > 0 && line[n - 1] == '\r') --n;
        if (n == 0 || line[0] == '#') continue;
        char* dest = nullptr;
        size_t key = 0;
        if (n >= 5 && std::memcmp(line, "user=", 5) == 0) {
            dest = out->user;
            key = 5;
            have_user = true;
        } else if (n >= 9 && std::memcmp(line, "password=", 9) == 0) {
            dest = out->password;
            key = 9;
            have_password = true;
        } else {
            bad = "holds a line that is neither user=NAME nor password=SECRET";
            break;
        }
        // The value is taken verbatim: blanks and further '=' signs belong to it. If a key is
        // repeated, the last line wins.
        const char* value = line + key;
        const size_t vn = n - key;
        if (vn >= static_cast<size_t>(kAuthMax)) {
            bad = "holds a user or password longer than 255 bytes";
        } else if (const char* problem = host::control_problem(value, vn)) {
            std::snprintf(why, sizeof why, "%s in its %s", problem,
                          dest == out->user ? "user name" : "password");
            bad = why;
        } else {
            std::memcpy(dest, value, vn);
            dest[vn] = 0;
        }
    }
    // explicit_bzero is used because a compiler may drop a plain memset on a buffer that is not
    // read again.
    explicit_bzero(buf, sizeof buf);
    // An empty user name is refused, while "password=" with nothing after it counts as a password.
    if (!bad && (!have_user || out->user[0] == 0)) bad = "names no user (user=NAME)";
    if (!bad && !have_password) bad = "holds no password (password=SECRET)";
    // After a failure the caller gets no half-read credentials.
    if (bad) wipe(out);
    return bad;
}

void wipe(Auth* a) {
    explicit_bzero(a->user, sizeof a->user);
    explicit_bzero(a->password, sizeof a->password);
}

// A piece is appended whole or not at all, with one byte kept for the NUL: at cap_ 8 and len_ 5,
// two bytes fit and three do not. full_ then stays set and blocks later pieces, so the buffer
// holds an unbroken beginning of the output.
void Json::put(const char* p, size_t n) {
    if (full_) return;
    if (len_ + n + 1 > cap_) {
        full_ = true;
        return;
    }
    std::memcpy(buf_ + len_, p, n);
    len_ += n;
    buf_[len_] = 0;
}

// Nothing is escaped or checked, so text must already be valid JSON where it is placed.
Json& Json::raw(const char* text) {
    put(text, std::strlen(text));
    return *this;
}

Json& Json::str(const char* text) {
    put("\"", 1);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const unsigned char c = *p;
        if (c == '"' || c == '\\') {
            const char esc[2] = {'\\', static_cast<char>(c)};
            put(esc, 2);
            ++p;
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            put(esc, 6);
            ++p;
        } else {
            const int n = utf8_len(p);
            if (n == 0) {
                // Replaces one invalid byte with U+FFFD and resumes at the next, so the string
                // stays valid UTF-8 whatever the input holds.
                put("\xEF\xBF\xBD", 3);
                ++p;
            } else {
                put(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
                p += n;
            }
        }
    }
    put("\"", 1);
    return *this;
}

Json& Json::num(long long v) {
    char b[24];
    const int n = std::snprintf(b, sizeof b, "%lld", v);
    put(b, static_cast<size_t>(n));
    return *this;
}

Json& Json::key(const char* k) {
    // The last byte written decides on the comma: none after '{' or in an empty buffer. A '{'
    // inside a string value does not mislead it, because such a value ends with a quote.
    if (len_ > 0 && buf_[len_ - 1] != '{') put(",", 1);
    str(k);
    put(":", 1);
    return *this;
}

// Writes a quoted UTC time with milliseconds; the zero padding turns a remainder of 5 into .005.
Json& Json::time(uint64_t unix_ms) {
    const time_t secs = static_cast<time_t>(unix_ms / 1000);
    struct tm tm {};
    gmtime_r(&secs, &tm);
    char b[40];
    const int n = std::snprintf(b, sizeof b, "\"%04d-%02d-%02dT%02d:%02d:%02d.%03dZ\"",
                                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                tm.tm_sec, static_cast<int>(unix_ms % 1000));
    put(b, static_cast<size_t>(n));
    return *this;
}

// This clock can jump when the system time is set, so differences between two calls are not
// reliable durations.
uint64_t wall_ms() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace fleet
