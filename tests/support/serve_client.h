// Talking to the remote view of a running display over a real socket: a free port, waiting
// until the server answers, requests through the HTTP library's client, and raw bytes for what
// a well-behaved client would never send.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/host.h"
#include "support/loopback.h"

// Waits until the port takes connections (the display has started serving).
inline bool WaitForServer(int port, int timeout_ms = 10000) {
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(timeout_ms)) {
        const int fd = Connect(port);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

struct Reply {
    int status = -1;  // -1: no answer
    std::string body, type;
};

inline Reply Get(int port, const std::string& path, const std::string& token = "") {
    httplib::Client cli("127.0.0.1", port);
    cli.set_connection_timeout(5);
    cli.set_read_timeout(10);
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    Reply r;
    if (auto res = cli.Get(path.c_str(), h)) {
        r.status = res->status;
        r.body = res->body;
        r.type = res->get_header_value("Content-Type");
    }
    return r;
}

// Sends raw bytes and returns what comes back until the server closes or timeout_ms pass.
inline std::string Raw(int port, const std::string& bytes, int timeout_ms = 8000) {
    const int fd = Connect(port);
    if (fd < 0) return "";
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may close before it read everything
        sent += static_cast<size_t>(n);
    }
    std::string got;
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::milliseconds(timeout_ms) - (std::chrono::steady_clock::now() - t0));
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char b[4096];
        const ssize_t n = recv(fd, b, sizeof b, 0);
        if (n <= 0) break;
        got.append(b, static_cast<size_t>(n));
    }
    close(fd);
    return got;
}

// The status code of a raw answer ("HTTP/1.1 404 ..."), -1 without one.
inline int StatusOf(const std::string& answer) {
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return -1;
    return std::atoi(answer.c_str() + 9);
}
