// Fuzz target of the remote view's request path: arbitrary bytes sent to the server as a
// client would send them (through libmicrohttpd and the display's access rules and answers),
// in loopback mode or with a token, and the helpers that read the Authorization header, the
// cookie and the Host header on their own. Nothing may crash or leak, every answer is HTTP,
// and with a token nothing but a refusal or the redirect of the page comes back to a request
// that does not hold the token.
//
// Input: a mode byte (bit 0: a token is asked for), then the request's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "remote/serve_internal.h"

namespace {

const char kToken[] = "fuzz-token-0123456789";

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    const bool with_token = data[0] & 1;
    const std::string req(reinterpret_cast<const char*>(data + 1), size - 1);

    // The helpers alone.
    const std::string text = req.substr(0, req.find('\0'));
    const std::string bearer = remote::bearer_token(text.c_str());
    check(bearer.size() <= text.size());
    check(remote::cookie_decode(remote::cookie_encode(text)) == text);
    (void)remote::loopback_host(text.c_str());

    check(remote::exchange_open(with_token ? kToken : nullptr));
    const std::string got = remote::exchange(req);
    if (got.empty()) return 0;
    check(got.rfind("HTTP/1.", 0) == 0);
    if (with_token && req.find(kToken) == std::string::npos) {
        // Every answer on the connection is a refusal: no status below 300 anywhere.
        for (size_t at = got.find("HTTP/1."); at != std::string::npos;
             at = got.find("HTTP/1.", at + 1)) {
            if (at + 12 > got.size()) break;
            if (got.compare(at + 8, 1, " ") != 0) continue;
            const int status = std::atoi(got.c_str() + at + 9);
            check(status == 0 || status >= 300);
        }
    }
    return 0;
}
