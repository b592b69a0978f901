// Talking to the remote view of a running display over a real socket: a free port, waiting
// until the server answers, plain HTTP/1.1 requests, and raw bytes for what a well-behaved
// client would never send.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"

// Waits until the port takes connections (the display has started serving). The deadline is one
// only a display that never serves misses: under emulation on a loaded machine a display's start
// takes seconds.
inline bool WaitForServer(int port, int timeout_ms = 60000) {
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

// Sends all of bytes; false when the peer closed first.
inline bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// What comes back until the server closes or timeout_ms pass.
inline std::string ReadAll(int fd, int timeout_ms = 8000) {
    std::string got;
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::milliseconds(timeout_ms) - (std::chrono::steady_clock::now() - t0));
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char b[65536];
        const ssize_t n = recv(fd, b, sizeof b, 0);
        if (n <= 0) break;
        got.append(b, static_cast<size_t>(n));
    }
    return got;
}

// Sends raw bytes and returns what comes back until the server closes or timeout_ms pass.
inline std::string Raw(int port, const std::string& bytes, int timeout_ms = 8000,
                       const char* from = "127.0.0.1") {
    const int fd = Connect(port, from);
    if (fd < 0) return "";
    SendAll(fd, bytes);  // the server may close before it read everything
    std::string got = ReadAll(fd, timeout_ms);
    close(fd);
    return got;
}

// The status code of a raw answer ("HTTP/1.1 404 ..."), -1 without one.
inline int StatusOf(const std::string& answer) {
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return -1;
    return std::atoi(answer.c_str() + 9);
}

struct Reply {
    int status = -1;  // -1: no answer
    std::string head, body, type;
    // A header's value ("" when there is none); names in any case.
    std::string Header(const std::string& name) const {
        size_t at = 0;
        while ((at = head.find("\r\n", at)) != std::string::npos) {
            at += 2;
            if (head.size() > at + name.size() && head[at + name.size()] == ':' &&
                strncasecmp(head.c_str() + at, name.c_str(), name.size()) == 0) {
                size_t v = at + name.size() + 1;
                while (v < head.size() && head[v] == ' ') ++v;
                return head.substr(v, head.find("\r\n", v) - v);
            }
        }
        return "";
    }
};

// Splits one answer into its head and (Content-Length) body; the rest stays in *rest.
inline Reply Parse(const std::string& answer, std::string* rest = nullptr) {
    Reply r;
    const size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos) return r;
    r.status = StatusOf(answer);
    r.head = answer.substr(0, end + 2);
    const std::string len = r.Header("Content-Length");
    const size_t n = len.empty() ? answer.size() - end - 4 : std::stoul(len);
    r.body = answer.substr(end + 4, n);
    r.type = r.Header("Content-Type");
    if (rest) *rest = end + 4 + n < answer.size() ? answer.substr(end + 4 + n) : "";
    return r;
}

#ifdef OPDISPLAY_DATA_DIR
// The display's arguments for a remote view on serve ("ADDR:PORT") and no controller (the
// server needs none), running for a minute, then more.
inline std::vector<std::string> ServeDisplayArgs(const std::string& serve,
                                                 std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"--headless",
                                  "--data-dir",
                                  OPDISPLAY_DATA_DIR,
                                  "--controller",
                                  "/nonexistent/opdisplay-test-line",
                                  "--run-for",
                                  "60",
                                  "--serve",
                                  serve};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}
#endif

// One GET on a connection of its own, with the token as a Bearer header when given and any
// further header lines ("Name: value\r\n").
inline Reply Get(int port, const std::string& path, const std::string& token = "",
                 const std::string& more = "", const char* from = "127.0.0.1") {
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nConnection: close\r\n";
    if (!token.empty()) req += "Authorization: Bearer " + token + "\r\n";
    return Parse(Raw(port, req + more + "\r\n", 10000, from));
}
