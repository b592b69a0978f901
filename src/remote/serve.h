// The remote view.
#pragma once

namespace remote {

// ---- remote view (serve.cpp) ----------------------------------------------------------------
// A read-only HTTP server for service: the live picture, the link counters, the screen and mode,
// and the message log. serve_open checks ADDR:PORT and the token rules, opens libmicrohttpd
// (remote/serve_lib.h: only a display with --serve loads it) and binds the port (null on
// success, else a one-line reason); the token comes from token_file (its first line) or, when
// that is null, from $OPDISPLAY_SERVE_TOKEN. A non-loopback address needs one. serve_start
// serves on threads of the host layer, serve_stop ends them.
const char* serve_open(const char* addr_port, const char* token_file);
void serve_start();
void serve_stop();
// After a pass: hands the server the picture last presented with the screen's name and the mode
// byte. Copies at most ten times a second and never waits for the server.
void serve_offer(const char* screen, int mode);

}  // namespace remote
