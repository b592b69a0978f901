// The files that hold a secret, on arbitrary bytes: the remote view's token file and the MQTT
// auth file, each written with the owner-only mode they must have. No crash, and nothing is
// ever cut short: a token taken is the file's whole first line (less the blanks at its end),
// printable and at most 256 characters; a user and a
// password taken are exactly the bytes after "user=" and "password=" on their lines, with no
// NUL or control character in them. A refusal keeps nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fleet/config.h"
#include "remote/serve_internal.h"
#include "temp_file.h"

namespace {

bool has_line(const std::string& text, const std::string& line) {
    size_t at = 0;
    for (;;) {
        const size_t nl = text.find('\n', at);
        std::string l = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l == line) return true;
        if (nl == std::string::npos) return false;
        at = nl + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = temp_file("fuzz-secrets", data, size);
    if (path.empty()) return 0;

    std::string token;
    bool from_file = false;
    if (remote::load_token(path.c_str(), &token, &from_file) == nullptr) {
        check(from_file);
        check(!token.empty() && token.size() <= remote::kMaxToken);
        for (const char c : token) check(c > ' ' && c <= '~');
        // The whole first line, only blanks after it.
        check(text.compare(0, token.size(), token) == 0);
        const size_t nl = text.find('\n');
        const std::string rest =
            text.substr(token.size(), nl == std::string::npos ? nl : nl - token.size());
        for (const char c : rest) check(c == ' ' || c == '\t' || c == '\r');
    }

    fleet::Auth a;
    if (fleet::read_auth(path.c_str(), &a) == nullptr) {
        check(a.user[0] != 0);
        for (const char* s : {a.user, a.password})
            for (const char* p = s; *p; ++p)
                check(static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F);
        check(has_line(text, std::string("user=") + a.user));
        check(has_line(text, std::string("password=") + a.password));
    } else {
        check(a.user[0] == 0 && a.password[0] == 0);
    }
    fleet::wipe(&a);
    return 0;
}
