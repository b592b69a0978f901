// Internal to the host layer: the two halves of the remote view's HTTP server. serve.cpp holds
// the pages and the access rules, serve_net.cpp the sockets: it accepts connections, keeps
// their number, size and time bounded, and hands each request to the HTTP library, which
// parses it and calls the handlers of serve.cpp.
#pragma once

#include <httplib.h>
#include <sys/socket.h>

namespace host::serve {

// The HTTP library's request handling over a connection of serve_net.cpp.
class Http : public httplib::Server {
  public:
    // One request from the stream and its response; false when the connection must close.
    bool handle(httplib::Stream& strm, bool last, bool* closed) {
        return process_request(strm, last, *closed, nullptr);
    }
};

// Bounds of the transport.
constexpr int kWorkers = 4;             // requests handled at once
constexpr int kMaxConns = 32;           // open connections; more are closed at once
constexpr size_t kMaxHead = 16384;      // bytes of one request (line and headers; no body is read)
constexpr int kRequestMs = 5000;        // a request must have arrived within this
constexpr int kWriteMs = 5000;          // a response must have been taken within this
constexpr int kIdleMs = 5000;           // an idle kept-alive connection is closed after this
constexpr int kRequestsPerConn = 1000;  // then the connection is closed

// Opens the listening socket; null on success, else a one-line reason.
const char* net_bind(const sockaddr* addr, socklen_t len);
// Starts the threads: requests go to http.
void net_start(Http* http);
// Ends them; requests under way end at their next wait.
void net_stop();
// Called by a handler: the connection closes after this response.
void net_close_after();
// Connections closed at once because all kMaxConns were open.
unsigned net_refused();

}  // namespace host::serve
