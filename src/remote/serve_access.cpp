// Who may look at the remote view: the listening address, the token and its file, and the
// token's three ways in (the Authorization header, the page's cookie, the Host header's name).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/input_file.h"
#include "remote/serve_internal.h"

namespace remote {

// Runs over the whole of want whatever given holds, folding each difference into diff instead of
// returning at the first one. The size bit set at the start stays set, so a given token that
// merely begins with want, or is cut short (its missing bytes count as 0), still fails.
bool same_token(const std::string& given, const std::string& want) {
    unsigned diff = given.size() == want.size() ? 0u : 1u;
    for (size_t i = 0; i < want.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= g ^ static_cast<unsigned char>(want[i]);
    }
    return diff == 0;
}

// Splits at the last colon, so "[::1]:8080" gives host "[::1]" and port 8080. Nothing is resolved:
// apart from localhost, only numeric addresses pass. On false the outputs may be half written.
bool parse_addr(const char* s, sockaddr_storage* ss, socklen_t* len, bool* loopback) {
    std::string a = s;
    const size_t colon = a.rfind(':');
    if (colon == std::string::npos || colon + 1 >= a.size()) return false;
    std::string host = a.substr(0, colon);
    char* end = nullptr;
    const long port = std::strtol(a.c_str() + colon + 1, &end, 10);
    // Text after the digits ("80x") stops strtol early and is refused; a number too big for long
    // is clamped by strtol and then fails the range.
    if (*end != 0 || port < 1 || port > 65535) return false;
    std::memset(ss, 0, sizeof *ss);
    if (host == "localhost") host = "127.0.0.1";
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(ss);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a6->sin6_addr) != 1)
            return false;
        *loopback = IN6_IS_ADDR_LOOPBACK(&a6->sin6_addr);
        *len = sizeof *a6;
        return true;
    }
    auto* a4 = reinterpret_cast<sockaddr_in*>(ss);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) != 1) return false;
    *loopback = (ntohl(a4->sin_addr.s_addr) >> 24) == 127;
    *len = sizeof *a4;
    return true;
}

// Null means no error, not that a token was found: with neither source set, token stays empty and
// serve_open decides whether that will do. A given file rules out the environment variable, even
// when reading it fails. The file messages sit in a static buffer that the next failure
// overwrites.
const char* load_token(const char* file, std::string* token, bool* from_file) {
    static char msg[512];
    token->clear();
    *from_file = false;
    if (file) {
        // The token is the file's first line; a NUL or a control character in it refuses the
        // file (a token cut short at it would be another, weaker token).
        char buf[kMaxTokenFile + 1];
        size_t n = 0;
        const char* why = host::read_secret_file(file, S_IRWXG | S_IRWXO, buf, sizeof buf, &n);
        const char* in_token = "";
        if (!why) {
            const char* nl = static_cast<const char*>(std::memchr(buf, '\n', n));
            size_t len = nl ? static_cast<size_t>(nl - buf) : n;
            // Trimmed before the control character check, so that a file with CRLF line ends is
            // not refused for its '\r'.
            while (len > 0 && (buf[len - 1] == '\r' || buf[len - 1] == ' ' || buf[len - 1] == '\t'))
                --len;
            if (len == 0) {
                why =
                    "holds no token (its first line is empty): the token must have at least 16 "
                    "characters";
            } else if ((why = host::control_problem(buf, len))) {
                in_token = " in its token";
            } else {
                token->assign(buf, len);
            }
        }
        // Wipes the stack copy on success and failure alike, before the return below; a plain
        // memset of a buffer no longer used could be optimised away.
        explicit_bzero(buf, sizeof buf);
        if (why) {
            std::snprintf(msg, sizeof msg, "--serve-token-file %s %s%s", file, why, in_token);
            return msg;
        }
        *from_file = true;
    } else if (const char* env = std::getenv("OPDISPLAY_SERVE_TOKEN")) {
        *token = env;
    }
    // Matters for the environment's token; the one from the file is already trimmed.
    while (!token->empty() && (token->back() == '\n' || token->back() == '\r' ||
                               token->back() == ' ' || token->back() == '\t'))
        token->pop_back();
    if (token->size() > kMaxToken) return "--serve token is longer than 256 characters";
    // Bytes from 0x80 up are refused whether char is signed (negative, so below ' ') or unsigned
    // (above '~').
    for (const char c : *token)
        if (c <= ' ' || c > '~') return "--serve token must be printable ASCII without blanks";
    return nullptr;
}

// Returns "" for a missing header or another scheme, upon which check() tries the cookie.
std::string bearer_token(const char* auth) {
    if (!auth) return "";
    while (*auth == ' ' || *auth == '\t') ++auth;
    // auth[6] is read only once six characters have matched, so it is at worst the terminating
    // NUL, as for a bare "Bearer".
    if (strncasecmp(auth, "bearer", 6) != 0 || (auth[6] != ' ' && auth[6] != '\t')) return "";
    const char* p = auth + 6;
    while (*p == ' ' || *p == '\t') ++p;
    std::string t = p;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    return t;
}

// Escapes what would end or garble a cookie value: ';' becomes "%3B". '%' is escaped too, so that
// cookie_decode gives back exactly the same token.
std::string cookie_encode(const std::string& token) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : token) {
        const auto c = static_cast<unsigned char>(ch);
        if (c > ' ' && c < 0x7f && c != '"' && c != ',' && c != ';' && c != '\\' && c != '%') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string cookie_decode(const std::string& v) {
    auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : -1;
    };
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A broken or cut-off escape is copied as it stands. Decoding is a single pass: "%2541"
        // becomes "%41", not "A".
        if (v[i] == '%' && i + 2 < v.size() && hex(v[i + 1]) >= 0 && hex(v[i + 2]) >= 0) {
            out += static_cast<char>(hex(v[i + 1]) * 16 + hex(v[i + 2]));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Takes the port off and judges the name by its text alone, without a lookup. A request with no
// Host or an empty one passes. IPv6 needs its brackets: a bare "::1" is cut at its last colon and
// refused.
bool loopback_host(const char* h) {
    if (!h || !*h) return true;
    std::string name = h;
    if (name[0] == '[') {
        const size_t end = name.find(']');
        if (end == std::string::npos) return false;
        name = name.substr(1, end - 1);
    } else if (const size_t colon = name.rfind(':'); colon != std::string::npos) {
        name = name.substr(0, colon);
    }
    if (strcasecmp(name.c_str(), "localhost") == 0) return true;
    in_addr a4;
    if (inet_pton(AF_INET, name.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6;
    return inet_pton(AF_INET6, name.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
}

}  // namespace remote
