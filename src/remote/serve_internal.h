// Internal to the remote view: its bounds, the parts of the request path that the tests and the
// request-path fuzz target reach, and the texts of /stats and /metrics.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace remote {

// Bounds. libmicrohttpd enforces the connection counts, the idle time and the memory of a
// connection (the request head and the buffers it reads into come out of that); the body bound
// is ours.
constexpr unsigned kMaxConns = 64;       // open connections in all
constexpr unsigned kPerAddress = 8;      // open connections from one address
constexpr unsigned kIdleSeconds = 5;     // a connection with no progress for this long is closed
constexpr size_t kConnMemory = 16384;    // bytes of one connection (request head and buffers)
constexpr size_t kMaxBody = 4096;        // bytes of a request body (read and ignored)
constexpr int kWaitMs = 20000;           // a long poll of /frame-id is answered after this at most
constexpr int kNice = 10;                // the server thread's nice value above the display's
constexpr uint64_t kLinkQuietMs = 1000;  // no good frame for this long: the page shows it lost
constexpr uint64_t kLogEveryMs = 60000;  // one line per address and kind in this time

constexpr size_t kMinToken = 16;        // characters of a token, at least
constexpr size_t kMaxToken = 256;       // and at most
constexpr size_t kMaxTokenFile = 4096;  // bytes of a token file (its first line is the token)

// "ADDR:PORT" into a socket address: ADDR an IPv4 address, "localhost" or an IPv6 address in
// brackets; *loopback tells whether it is this machine's loopback interface.
bool parse_addr(const char* s, sockaddr_storage* ss, socklen_t* len, bool* loopback);
// The token from the file (its first line; *from_file is set) or from $OPDISPLAY_SERVE_TOKEN;
// null on success, else why not. The file is a secret like an ssh key: one that the group or
// others may read is refused, and so is anything but a regular file.
const char* load_token(const char* file, std::string* token, bool* from_file);
// Equal strings in a time that does not depend on where they differ.
bool same_token(const std::string& given, const std::string& want);

// A token given in the Authorization header ("Bearer TOKEN", the scheme in any case), else "".
std::string bearer_token(const char* authorization);
// The token kept in the page's cookie: percent-encoded where a cookie value may not hold the
// character, and back.
std::string cookie_encode(const std::string& token);
std::string cookie_decode(const std::string& value);
// A Host header that names this machine's loopback interface ("localhost", 127.x.y.z, [::1]),
// with or without a port. No header at all (an HTTP/1.0 tool) is fine: browsers always send one.
bool loopback_host(const char* host);

// The request path without a socket of its own, for the fuzz target: a server in the calling
// thread (token null or empty: loopback mode; called again, it changes the token only), and one
// exchange of raw bytes over a socket pair:
// the request in, what the server answered until it closed or stopped writing.
bool exchange_open(const char* token);
std::string exchange(const std::string& request);
void exchange_close();

// What the server counts, and the mode byte of the picture it was last handed (-1 none yet).
struct Counts {
    uint32_t refused = 0;       // connections refused by the bounds
    uint32_t unauthorised = 0;  // requests without the right token (401)
    uint32_t forbidden = 0;     // requests for a name that is not loopback (403)
    uint32_t slow = 0;          // connections closed: their request not whole in time
    uint32_t throttled = 0;     // requests refused (429) from an address that guessed tokens
    int mode = -1;
};
Counts counts();

// The bodies of /stats (JSON) and /metrics (Prometheus text).
std::string stats_json();
std::string metrics_text();

}  // namespace remote
