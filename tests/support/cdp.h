// A headless Chromium driven over its DevTools protocol, for the tests of the remote view's
// page: the browser on a debugging port of loopback, one page, commands and their answers
// over a WebSocket, script results as plain strings, screenshots as PNG bytes.
//
//   Browser b;                       // starts chromium, connects to its page
//   b.Size(390, 844, true);          // a phone, upright
//   b.Go("http://127.0.0.1:8080/");
//   std::string s = b.Eval("document.title");
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/log_text.h"
#include "support/proc.h"
#include "support/serve_client.h"

// A fixed path: HaveChromium tests it and Browser starts it, so both always mean the same program.
inline const char kChromium[] = "/usr/bin/chromium";

inline bool HaveChromium() {
    struct stat st;
    return stat(kChromium, &st) == 0;
}

// A text as a JSON string literal.
inline std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Collects six bits per character and emits a byte whenever eight are there. For "TWFu", T and W
// give 12 bits, the top eight of which are 77, 'M', and four wait for the next character. Padding
// and other characters outside the alphabet are skipped, and leftover bits at the end are dropped.
inline std::string Base64Decode(const std::string& in) {
    std::string out;
    int bits = 0, acc = 0;
    for (const char c : in) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (v < 0) continue;
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return out;
}

// Commands run one at a time: Call blocks until its own answer arrives, and the other public
// commands are built on it. The unique_ptr member rules out copying, so the socket is closed by
// one owner.
class Browser {
  public:
    // Connects in stages: start the process, learn its port, find the page, open the socket,
    // upgrade it to a WebSocket. A stage that fails returns early and leaves ok_ false instead of
    // throwing, so callers check ok() before going on.
    explicit Browser(const std::string& profile) {
        const std::string dir = profile;
        // A profile used before may still hold the port file of an earlier run, and the loop below
        // would take that old port for the new one. With port 0 on the command line the browser
        // picks a free port and writes it to this file.
        std::remove((dir + "/DevToolsActivePort").c_str());
        chrome_ = std::make_unique<Child>(
            kChromium, std::vector<std::string>{
                           "--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                           "--no-first-run", "--remote-debugging-address=127.0.0.1",
                           "--remote-debugging-port=0", "--user-data-dir=" + dir, "about:blank"});
        int port = 0;
        for (int i = 0; i < 300 && port == 0; ++i) {
            const std::string f = Slurp(dir + "/DevToolsActivePort");
            // The port is the first line of the file. Waiting for the newline keeps a half-written
            // number from being taken, and atoi stops there.
            if (!f.empty() && f.find('\n') != std::string::npos) port = std::atoi(f.c_str());
            if (!port) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!port) return;
        std::smatch m;
        for (int i = 0; i < 100; ++i) {
            const std::string list = Get(port, "/json/list").body;
            // The [^}]* keeps the type and the address within one object of the list, so the
            // address of another kind of target is not paired with a page.
            static const std::regex page(
                "\"type\": \"page\",[^}]*\"webSocketDebuggerUrl\": \"ws://[^/]+(/devtools/page/"
                "[^\"]+)\"");
            if (std::regex_search(list, m, page)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (m.empty()) return;
        fd_ = Connect(port);
        if (fd_ < 0) return;
        std::string key = "b3BkaXNwbGF5LXRlc3Qtay==";
        if (!SendAll(fd_,
                     "GET " + m[1].str() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
                         key + "\r\nSec-WebSocket-Version: 13\r\n\r\n"))
            return;
        // The header is read byte by byte up to its blank line, so that no byte of a following
        // WebSocket frame is swallowed with it.
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && recv(fd_, &c, 1, 0) == 1) head += c;
        ok_ = head.rfind("HTTP/1.1 101", 0) == 0;
        if (ok_) Call("Page.enable", "{}");
    }
    ~Browser() {
        if (fd_ >= 0) close(fd_);
        if (chrome_) chrome_->Stop();
    }
    bool ok() const { return ok_; }

    // Sends a command and returns its answer message (the JSON text), "" on a timeout.
    std::string Call(const std::string& method, const std::string& params, int timeout_ms = 15000) {
        // Ids start at 1 and are not reused, so a late answer to a command that timed out cannot
        // pass for the answer to a newer one.
        const int id = ++id_;
        const std::string msg = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method +
                                "\",\"params\":" + params + "}";
        if (!SendFrame(msg)) return "";
        // The comma ends the number: without it, id 1 would also match an answer starting with id
        // 12. The match expects the id first in the message; events and other answers fail it and
        // are dropped.
        const std::string want = "{\"id\":" + std::to_string(id) + ",";
        const auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(timeout_ms)) {
            std::string m;
            if (!ReadMessage(&m, timeout_ms)) return "";
            if (m.rfind(want, 0) == 0) return m;
        }
        return "";
    }

    // The value of a script expression that gives a string (awaited when it is a promise); ""
    // for anything else.
    std::string Eval(const std::string& js) {
        const std::string r = Call("Runtime.evaluate", "{\"expression\":" + JsonString(js) +
                                                           ",\"returnByValue\":true,"
                                                           "\"awaitPromise\":true}");
        // Field looks for a quote right after the colon, so a number or boolean result gives "".
        // Wrap such expressions in String(...) to read them.
        return Field(r, "value");
    }

    // Waits until the expression gives want; false when timeout_ms passed first.
    bool WaitFor(const std::string& js, const std::string& want, int timeout_ms = 10000) {
        // Polls with a 50 ms pause between tries. Eval also gives "" when it fails, so want should
        // be a non-empty text.
        const auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(timeout_ms)) {
            if (Eval(js) == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // With a scale factor of 1 one CSS pixel is one picture pixel: a size of 390 by 844 gives a
    // screenshot of 390 by 844.
    void Size(int w, int h, bool mobile) {
        Call("Emulation.setDeviceMetricsOverride",
             "{\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) +
                 ",\"deviceScaleFactor\":1,\"mobile\":" + (mobile ? "true" : "false") + "}");
    }
    void Go(const std::string& url) {
        Call("Page.navigate", "{\"url\":" + JsonString(url) + "}");
        WaitFor("document.readyState", "complete");
    }
    void Reload() {
        Call("Page.reload", "{\"ignoreCache\":true}");
        // The old document still reports "complete" until the reload replaces it; the pause gives
        // the browser time to do so before the state is polled.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        WaitFor("document.readyState", "complete");
    }
    // The page as a PNG file's bytes.
    std::string Screenshot() {
        const std::string r = Call("Page.captureScreenshot", "{\"format\":\"png\"}");
        return Base64Decode(Field(r, "data"));
    }

  private:
    // The first string field of that name in a JSON text, its escapes undone (\uXXXX as one
    // byte: the tests look at ASCII texts).
    static std::string Field(const std::string& json, const std::string& name) {
        // The pattern has no blank around the colon, as in the compact JSON of the protocol's
        // answers. A name whose value is not a string does not match.
        const std::string key = "\"" + name + "\":\"";
        const size_t at = json.find(key);
        if (at == std::string::npos) return "";
        std::string out;
        for (size_t i = at + key.size(); i < json.size() && json[i] != '"'; ++i) {
            if (json[i] != '\\' || i + 1 >= json.size()) {
                out += json[i];
                continue;
            }
            const char e = json[++i];
            if (e == 'n')
                out += '\n';
            else if (e == 't')
                out += '\t';
            else if (e == 'r')
                out += '\r';
            else if (e == 'u' && i + 4 < json.size()) {
                out += static_cast<char>(std::stoi(json.substr(i + 1, 4), nullptr, 16));
                i += 4;
            } else
                out += e;
        }
        return out;
    }

    bool SendFrame(const std::string& text) {
        std::string f;
        // 0x81 marks a text frame that is also the last of its message, so a command always goes
        // out as a single frame.
        f += static_cast<char>(0x81);
        const size_t n = text.size();
        // The length takes the shortest of three forms, high byte first, with 0x80 flagging a
        // masked payload. A text of 300 bytes is sent as 0xFE, 0x01, 0x2C.
        if (n < 126) {
            f += static_cast<char>(0x80 | n);
        } else if (n < 65536) {
            f += static_cast<char>(0x80 | 126);
            f += static_cast<char>(n >> 8);
            f += static_cast<char>(n & 0xff);
        } else {
            f += static_cast<char>(0x80 | 127);
            for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xff);
        }
        // The protocol requires client frames to be masked. The four bytes go ahead of the
        // payload, and the receiver undoes the XOR counting from the payload's first byte, as i
        // does here.
        const uint8_t mask[4] = {0x5a, 0x13, 0xc7, 0x2e};
        for (const uint8_t b : mask) f += static_cast<char>(b);
        for (size_t i = 0; i < n; ++i) f += static_cast<char>(text[i] ^ mask[i % 4]);
        return fd_ >= 0 && SendAll(fd_, f);
    }
    // recv may return fewer bytes than asked, so it loops until n is used up. The timeout applies
    // to each wait, not to the whole read; a timeout, an error or a closed connection gives false.
    bool ReadExact(char* p, size_t n, int timeout_ms) {
        while (n > 0) {
            pollfd q{fd_, POLLIN, 0};
            if (poll(&q, 1, timeout_ms) <= 0) return false;
            const ssize_t r = recv(fd_, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    // Joins the fragments of one message until a frame carries the final bit. Server frames are
    // not masked, so no mask bytes are read.
    bool ReadMessage(std::string* out, int timeout_ms) {
        out->clear();
        for (;;) {
            unsigned char h[2];
            if (!ReadExact(reinterpret_cast<char*>(h), 2, timeout_ms)) return false;
            uint64_t n = h[1] & 0x7f;
            if (n == 126 || n == 127) {
                unsigned char e[8];
                const int k = n == 126 ? 2 : 8;
                if (!ReadExact(reinterpret_cast<char*>(e), k, timeout_ms)) return false;
                // Lengths of 126 and 127 are markers for a 2-byte or 8-byte length that follows,
                // high byte first: 0x01, 0x2C gives 300.
                n = 0;
                for (int i = 0; i < k; ++i) n = (n << 8) | e[i];
            }
            std::string part(n, '\0');
            if (n && !ReadExact(part.data(), n, timeout_ms)) return false;
            const int op = h[0] & 0x0f;
            if (op == 8) return false;
            // Control frames may arrive between the fragments of a message. Their payload has
            // already been read, so skipping them here leaves the stream at the next frame header.
            if (op == 9 || op == 10) continue;  // ping, pong
            *out += part;
            if (h[0] & 0x80) return true;
        }
    }

    std::unique_ptr<Child> chrome_;
    // Stays -1 until Connect succeeds; SendFrame then refuses to send, so Call returns "" at once.
    int fd_ = -1;
    int id_ = 0;
    bool ok_ = false;
};
