// The publisher's settings and payloads, apart from the connection: the broker's address, the
// machine name, the auth file, and the JSON texts. Each returns null on success, else a reason.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fleet {

constexpr int kHostMax = 256;
constexpr int kNameMax = 64;
constexpr int kAuthMax = 256;       // bytes of a user name or a password
constexpr int kAuthFileMax = 2048;  // bytes of the auth file

struct BrokerUrl {
    bool tls = false;
    char host[kHostMax] = "";  // a name or an address; an IPv6 address without its brackets
    int port = 0;
};

// mqtt://HOST[:PORT] (default port 1883) or mqtts://HOST[:PORT] (8883); HOST is a host name, an
// IPv4 address or [IPv6]. No user, password, path or query.
const char* parse_url(const char* text, BrokerUrl* out);

// The machine name is one level of the topic and part of the client id: 1 to 64 letters,
// digits, '.', '-' and '_', so that it can hold no topic separator or wildcard, and beginning
// with a letter or a digit, so that it is never "." or ".." nor looks like an option.
const char* check_name(const char* name);

// The auth file: "user=NAME" and "password=SECRET" lines ('#' comments and blank lines
// ignored), at most 2 KB. It must be a regular file that neither the group nor others may read;
// a NUL or a control character in the user or the password refuses it. An empty password is
// taken (a broker may ask for a name only).
struct Auth {
    char user[kAuthMax] = "";
    char password[kAuthMax] = "";
};
const char* read_auth(const char* path, Auth* out);
// Overwrites the secret so that no copy stays in memory once the library has its own.
void wipe(Auth* a);

// A JSON text append buffer: out of room, it stops and remembers that.
class Json {
  public:
    Json(char* buf, size_t cap) : buf_(buf), cap_(cap) { buf_[0] = 0; }
    Json& raw(const char* text);
    // "text" with JSON escapes; bytes that are not UTF-8 become U+FFFD.
    Json& str(const char* text);
    Json& num(long long v);
    // "key": (with the comma before it when needed)
    Json& key(const char* k);
    // ISO 8601 in UTC with milliseconds: "2025-03-14T05:02:11.408Z"
    Json& time(uint64_t unix_ms);
    const char* c_str() const { return buf_; }
    size_t size() const { return len_; }
    bool full() const { return full_; }

  private:
    void put(const char* p, size_t n);
    char* buf_;
    size_t cap_;
    size_t len_ = 0;
    bool full_ = false;
};

// Milliseconds since 1970 by the wall clock.
uint64_t wall_ms();

}  // namespace fleet
