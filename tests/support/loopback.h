// Sockets on loopback for the tests and benchmarks that talk to a running display's remote
// view: a free port and a plain connection, from 127.0.0.1 or another loopback address (a
// second client machine as the server sees it).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// A TCP port that nothing listens on just now.
inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// A socket connected to 127.0.0.1:port from the loopback address from, or -1. With wait false
// the connection is only begun (a server whose backlog is full makes a blocking connect wait for
// the next SYN), on a non-blocking socket; -1 when it cannot even begin.
inline int Connect(int port, const char* from = "127.0.0.1", bool wait = true) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, from, &src.sin_addr);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 &&
         (wait || errno != EINPROGRESS))) {
        close(fd);
        return -1;
    }
    return fd;
}
