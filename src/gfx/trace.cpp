/*
 * Builds one trace line at a time in a static buffer and hands it to the installed sink. begin
 * starts the line, arguments follow only if it returned true, and end delivers it. The buffer has
 * no lock, so lines must not be built concurrently.
 */
#include "gfx/trace.h"

#include <cstdio>
#include <cstring>

#include "text/cp895.h"

namespace trace {

int g_level = Off;
int g_depth = 0;

namespace {

constexpr int kLineCap = 4096;
char g_line[kLineCap];
int g_len = 0;
Sink g_sink = nullptr;
void* g_ctx = nullptr;

// Text beyond 4095 characters is dropped silently.
void put(const char* p) {
    while (*p && g_len < kLineCap - 1) g_line[g_len++] = *p++;
    g_line[g_len] = 0;
}

}  // namespace

void set_sink(Sink sink, void* ctx) {
    g_sink = sink;
    g_ctx = ctx;
}

void set_level(int level) {
    g_level = level;
}

bool begin(const char* name, bool primitive) {
    if (g_level == Off || g_sink == nullptr) return false;
    // Below All, a call at depth 1 or more is dropped, so a widget must write its line before
    // opening its Scope.
    if (g_level < All && (primitive || g_depth > 0)) return false;
    g_len = 0;
    g_line[0] = 0;
    put(name);
    return true;
}

void arg(int v) {
    char num[16];
    std::snprintf(num, sizeof num, " %d", v);
    put(num);
}

void arg(Str v) {
    char q[kLineCap];
    quote(q, sizeof q, v.p);
    put(" ");
    put(q);
}

void arg(Fnt v) {
    put(" ");
    put(v.name ? v.name : "null");
}

void raw(const char* text) {
    put(" ");
    put(text);
}

void end() {
    // The sink gets the shared buffer itself, overwritten by the next begin, so it must copy what
    // it keeps.
    if (g_sink) g_sink(g_line, g_ctx);
}

void quote(char* out, int cap, const char* text) {
    int n = 0;
    auto add = [&](const char* p, int len) {
        for (int i = 0; i < len && n < cap - 2; ++i) out[n++] = p[i];
    };
    add("\"", 1);
    if (text) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
            unsigned char c = *p;
            if (c == '"' || c == '\\') {
                char e[2] = {'\\', static_cast<char>(c)};
                add(e, 2);
            } else if (c >= 0x20 && c < 0x7F) {
                char e = static_cast<char>(c);
                add(&e, 1);
            } else if (c >= 0x80 && cp895_to_unicode(c) != 0) {
                char u[5];
                add(u, utf8_put(u, cp895_to_unicode(c)));
            } else {
                // Control bytes, 0x7F and unmapped high bytes take four characters: 7 gives \x07.
                char e[5];
                std::snprintf(e, sizeof e, "\\x%02X", c);
                add(e, 4);
            }
        }
    }
    add("\"", 1);
    out[n < cap ? n : cap - 1] = 0;
}

}  // namespace trace
