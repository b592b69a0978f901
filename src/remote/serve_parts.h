// Internal to the remote view's server: what its parts (serve.cpp, the event loop and its
// start and stop; serve_answers.cpp, the access rules and the answers; serve_poll.cpp, the long
// poll and the link as the page sees it; serve_snapshot.cpp, the picture handed over) share.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/video.h"
#include "remote/serve_internal.h"
#include "remote/serve_lib.h"

namespace remote {

extern const char kPage[];  // serve_page.cpp

// ---- the server's state (serve.cpp) ---------------------------------------------------------
extern std::atomic<bool> g_serving;
extern std::atomic<bool> g_stop;
extern std::atomic<uint32_t> g_refused;       // connections refused by the bounds
extern std::atomic<uint32_t> g_unauthorised;  // requests without the right token
extern std::atomic<uint32_t> g_forbidden;     // requests for a name that is not loopback
extern std::atomic<uint32_t> g_slow;          // connections closed: a request not whole in time
extern std::atomic<uint32_t> g_throttled;     // requests refused from a locked-out address
// Belong to the thread that runs the event loop ("serve", or the caller of exchange()).
extern std::string g_token;  // empty: no token asked for (loopback only)
extern int g_wait_ms;

// One request's state, from its head to its answer.
struct Req {
    bool checked = false;
    bool set_cookie = false;   // the token came in the address: set the cookie, go on to /
    bool waiting = false;      // a long poll, suspended
    unsigned retry_after = 0;  // 429: the seconds the address stays locked out
    size_t body = 0;
    uint64_t seen = 0;  // the sequence number the long poll waits to change
    uint64_t until_ns = 0;
    MHD_Connection* conn = nullptr;
};

// ---- the picture handed over (serve_snapshot.cpp) -------------------------------------------
struct Picture {
    uint8_t idx[host::kPicH][host::kPicW] = {};
    uint8_t pal[16][3] = {};
    char screen[32] = "";
    int mode = -1;
};
// The newest picture into *out (null: nothing copied); returns its number, which counts changes
// of the picture, the screen or the mode.
uint64_t snapshot(Picture* out);
// The screen's name and the mode byte of the newest picture; returns its number.
uint64_t snapshot_label(char screen[32], int* mode);
extern std::atomic<uint64_t> g_offer_ns;  // when the main loop last handed the picture over

// ---- the long poll (serve_poll.cpp) ---------------------------------------------------------
// "?wait=SEQ" (wait, null when not asked): suspends the request until the picture or the link
// changed from SEQ, or kWaitMs; false when it is answered now.
bool long_poll(MHD_Connection* c, Req* r, const char* wait);
// A request that ends is no longer waited for.
void poll_forget(Req* r);
// Looks at the link and the picture; wakes the long polls that have something new, whose time
// is up, or all of them when the server stops.
void watch();
// The body of /frame-id.
std::string frame_json();

// ---- the access rules and the answers (serve_answers.cpp) -----------------------------------
enum Kind { kRefusedConn, kUnauthorised, kForbidden, kSlow, kLockedOut };
// The address of a peer as text.
void peer(const sockaddr* sa, char out[INET6_ADDRSTRLEN]);
// A refusal said in the log: one line per address and kind a minute, with how many more there
// were meanwhile.
void say(const char* addr, int kind, const char* what);
// The access rules and the list of paths, on the request's head. 0: go on.
unsigned check(MHD_Connection* c, const char* url, const char* method, Req* r);
// A refusal (429: with the seconds the address stays locked out).
MHD_Result refuse(MHD_Connection* c, unsigned status, unsigned retry_after = 0);
MHD_Result answer(MHD_Connection* c, const char* url, Req* r);
// Lets go of the shared answers (the server stops).
void drop_answers();

}  // namespace remote
