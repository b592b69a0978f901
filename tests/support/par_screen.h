// Helpers for the tests of the parameter and run screens: one dispatcher pass seen through the
// trace, and the lines that tell such a screen apart (label, list, hand wheels, bar graph,
// message area and soft keys) without the values of the axis panel and the end windows.
//
//   ResetScreenState();
//   DBUF[0x100] = 26;
//   const ParTrace p = ParPass();
//   EXPECT_EQ(p.List(), "List 173 14 91 12 18 7 0 1");
#pragma once

#include <string>
#include <vector>

#include "app/screen.h"
#include "support/trace_capture.h"

struct ParTrace {
    std::vector<std::string> lines;

    // The lines that begin with `word` followed by a blank (or are just `word`).
    std::vector<std::string> All(const std::string& word) const {
        std::vector<std::string> r;
        for (const auto& l : lines)
            if (l == word || l.rfind(word + " ", 0) == 0) r.push_back(l);
        return r;
    }
    // The first such line, or "" when there is none.
    std::string One(const std::string& word) const {
        const auto r = All(word);
        return r.empty() ? std::string() : r[0];
    }
    std::string Screen() const { return One("screen"); }
    std::string Label() const { return One("ScrLabel"); }
    std::string List() const { return One("List"); }
    std::string Msg() const { return One("Msg"); }
    std::vector<std::string> Wheels() const { return All("HandWheel"); }
    std::vector<std::string> Keys() const { return All("BtnLabel"); }
    // The list row of entry k as the trace shows it, or "" when it is not drawn.
    std::string Row(int k) const {
        for (const auto& l : All("ListRow"))
            if (l.rfind("ListRow " + std::to_string(k) + " ", 0) == 0) return l;
        return {};
    }
};

inline ParTrace ParPass() {
    TraceCapture cap;
    ::Screen();
    return {cap.stop()};
}

inline std::string ParKey(int k, const char* up = "", const char* lo = "") {
    return "BtnLabel " + std::to_string(k) + " \"" + up + "\" \"" + lo + "\"";
}

inline std::vector<std::string> ParKeys(const char* k0u, const char* k0l, const char* k1u,
                                        const char* k1l, const char* k2u, const char* k2l,
                                        const char* k3u, const char* k3l) {
    return {ParKey(0, k0u, k0l), ParKey(1, k1u, k1l), ParKey(2, k2u, k2l), ParKey(3, k3u, k3l)};
}

inline void ParPut24(uint8_t* f, int off, int v) {
    f[off] = static_cast<uint8_t>(v >> 16);
    f[off + 1] = static_cast<uint8_t>(v >> 8);
    f[off + 2] = static_cast<uint8_t>(v);
}
