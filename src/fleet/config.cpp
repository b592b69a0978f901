// The publisher's settings and payloads: the broker's address, the machine name, the auth
// file and the JSON texts.
#include "fleet/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace fleet {

namespace {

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
    unsigned cp = c & (0x3F >> (n - 1));
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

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
        if (n == 0 || n >= sizeof out->host) return kForm;
        std::memcpy(out->host, p, n);
        p += n;
    }
    out->host[n] = 0;
    if (*p == ':') {
        ++p;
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
    *out = Auth{};
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return "cannot be read";
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return "is not a regular file";
    }
    if (st.st_mode & (S_IRGRP | S_IROTH)) {
        ::close(fd);
        return "may be read by others: make it readable by the display's user only (chmod 600)";
    }
    char buf[2048];
    size_t len = 0;
    for (;;) {
        const ssize_t k = ::read(fd, buf + len, sizeof buf - 1 - len);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            ::close(fd);
            return "cannot be read";
        }
        if (k == 0) break;
        len += static_cast<size_t>(k);
        if (len == sizeof buf - 1) {
            ::close(fd);
            explicit_bzero(buf, sizeof buf);
            return "is longer than 2 KB";
        }
    }
    ::close(fd);
    buf[len] = 0;
    const char* why = nullptr;
    bool have_user = false, have_password = false;
    for (char* line = buf; line && *line && !why;) {
        char* nl = std::strchr(line, '\n');
        if (nl) *nl = 0;
        size_t n = std::strlen(line);
        if (n > 0 && line[n - 1] == '\r') line[--n] = 0;
        if (n > 0 && line[0] != '#') {
            char* dest = nullptr;
            const char* value = nullptr;
            if (std::strncmp(line, "user=", 5) == 0) {
                dest = out->user;
                value = line + 5;
                have_user = true;
            } else if (std::strncmp(line, "password=", 9) == 0) {
                dest = out->password;
                value = line + 9;
                have_password = true;
            } else {
                why = "holds a line that is neither user=NAME nor password=SECRET";
            }
            if (dest) {
                const size_t vn = std::strlen(value);
                if (vn >= static_cast<size_t>(kAuthMax))
                    why = "holds a user or password longer than 255 bytes";
                else
                    std::memcpy(dest, value, vn + 1);
            }
        }
        line = nl ? nl + 1 : nullptr;
    }
    explicit_bzero(buf, sizeof buf);
    if (!why && (!have_user || out->user[0] == 0)) why = "names no user (user=NAME)";
    if (!why && !have_password) why = "holds no password (password=SECRET)";
    if (why) wipe(out);
    return why;
}

void wipe(Auth* a) {
    explicit_bzero(a->user, sizeof a->user);
    explicit_bzero(a->password, sizeof a->password);
}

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
    if (len_ > 0 && buf_[len_ - 1] != '{') put(",", 1);
    str(k);
    put(":", 1);
    return *this;
}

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

uint64_t wall_ms() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace fleet
