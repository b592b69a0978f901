// Drawing trace: when switched on, every widget and text call of a pass is written as one line,
// the name then its arguments separated by single blanks (integers in decimal, texts quoted,
// fonts by reference name). Calls made inside another traced call are listed only at the
// "all" level, which also lists the primitives. Costs one test of a flag when off.
#pragma once

#include <cstdint>

namespace trace {

enum Level : int { Off = 0, Widgets = 1, All = 2 };

// Receives each finished line (without newline). ctx is passed back unchanged.
using Sink = void (*)(const char* line, void* ctx);

void set_sink(Sink sink, void* ctx);
void set_level(int level);
extern int g_level;  // read only through the helpers below
extern int g_depth;

struct Str {
    const char* p;  // null is shown as ""
};
struct Fnt {
    const char* name;
};

// Starts a line; returns false (and writes nothing) when this call is not to be listed.
bool begin(const char* name, bool primitive);
void arg(int v);
void arg(Str v);
void arg(Fnt v);
void raw(const char* text);  // appends " text" as it stands
void end();

// Nesting of traced calls: a widget's own calls are inside it.
struct Scope {
    Scope() { ++g_depth; }
    ~Scope() { --g_depth; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

template <typename... A>
inline void call(const char* name, A... a) {
    if (g_level == Off) return;
    if (!begin(name, false)) return;
    (arg(a), ...);
    end();
}

template <typename... A>
inline void prim(const char* name, A... a) {
    if (g_level < All) return;
    if (!begin(name, true)) return;
    (arg(a), ...);
    end();
}

// Whether anything is listed: a caller whose arguments cost work to make can skip making them.
inline bool on() {
    return g_level != Off;
}

// Whether primitives are listed: a caller that draws many pixels at once can skip listing them.
inline bool primitives_on() {
    return g_level >= All;
}

// Appends the quoted trace form of a display text to out (cap bytes, always terminated).
void quote(char* out, int cap, const char* text);

}  // namespace trace
