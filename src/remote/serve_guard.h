// What a client of the remote view cannot get around (serve_guard.cpp): a request that trickles
// in slowly, places taken by a few addresses, guessed tokens, a weak token. Everything here
// belongs to the thread that runs the server's event loop; the clock comes in as an argument.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

struct MHD_Connection;

namespace remote {

// ---- slow requests and the last places ------------------------------------------------------
// The idle bound (kIdleSeconds) closes a connection that sends nothing, but one that sends a
// header line every few seconds is never idle. So a request, its head and its body, must come
// whole within kRequestSeconds of the connection's start, or of the answer before it on the
// same connection. And the last kSpare places are kept for addresses that hold no connection
// yet: however many connections a few addresses keep open, a new client gets in.
constexpr unsigned kRequestSeconds = 10;
constexpr unsigned kSpare = 8;

// Whether a new connection from sa may take a place: null yes, else the bound that says no
// (the words in the log line's brackets).
const char* conn_admit(const sockaddr* sa);
// libmicrohttpd's notes of a connection's start and end (MHD_OPTION_NOTIFY_CONNECTION).
void conn_started(MHD_Connection* c, void** socket_context, uint64_t now_ns);
void conn_closed(void** socket_context);
// The request came whole (head and body): its time bound is met ...
void conn_request_whole(MHD_Connection* c);
// ... and its answer is done: the next request on the connection has its time from now.
void conn_request_done(MHD_Connection* c, uint64_t now_ns);
// Closes each connection whose request did not come whole in time (closed(address) for each,
// once) and returns how many it closed.
unsigned conn_sweep(uint64_t now_ns, void (*closed)(const sockaddr* sa));

// ---- guessed tokens -------------------------------------------------------------------------
// An address that gives kGuesses wrong (or no) tokens within kGuessWindowSeconds is locked out
// for kLockSeconds: every request from it is answered 429 before any token is looked at, so
// nothing is learnt meanwhile. Each lock that follows another doubles, up to kMaxLockSeconds.
// The right token from an address forgets its failures. IPv6 addresses count by their /64, the
// share of one site. kGuessAddresses addresses are remembered; the oldest give way.
constexpr unsigned kGuesses = 10;
constexpr unsigned kGuessWindowSeconds = 60;
constexpr unsigned kLockSeconds = 60;
constexpr unsigned kMaxLockSeconds = 3600;
constexpr unsigned kGuessAddresses = 256;

// Seconds that sa is still locked out for; 0 when it is not.
unsigned guess_locked(const sockaddr* sa, uint64_t now_ns);
// A request from sa without the right token; the seconds of the lock it began, 0 none.
unsigned guess_failed(const sockaddr* sa, uint64_t now_ns);
// The right token from sa.
void guess_passed(const sockaddr* sa);
// Every address forgotten (the fuzz target's exchanges start from nothing).
void guess_forget();

// ---- weak tokens ----------------------------------------------------------------------------
// A token of 16 to 256 printable characters is still weak when it has fewer than
// kTokenDistinct different characters, is a shorter part said again (whole or cut off), or
// follows a regular pattern of steps: more than half of its characters are the one before
// them plus the step just taken or the one before that ("abcdefgh", "13579", "aAbBcC"). Of
// random tokens of 16 characters, about one in 50 billion from letters and digits is taken
// for weak, one in 30,000 from hex digits (of 32 hex digits, one in 3 trillion). Null when
// the token is none of those, else why it is weak (never the token itself).
constexpr unsigned kTokenDistinct = 6;
const char* weak_token(const std::string& token);

}  // namespace remote
