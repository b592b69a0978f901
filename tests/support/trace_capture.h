// Captures the drawing trace into a list of lines while it lives (or until stop()).
//
//   TraceCapture cap;            // widget level; TraceCapture cap(trace::All) for primitives too
//   Background();
//   EXPECT_EQ(cap.lines()[0], "Background");
#pragma once

#include <string>
#include <vector>

#include "gfx/trace.h"

class TraceCapture {
  public:
    explicit TraceCapture(int level = trace::Widgets) { start(level); }
    ~TraceCapture() { stop(); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    void start(int level = trace::Widgets) {
        lines_.clear();
        trace::set_sink(&TraceCapture::sink, this);
        trace::set_level(level);
        active_ = true;
    }
    // Stops capturing; the lines stay readable.
    const std::vector<std::string>& stop() {
        if (active_) {
            trace::set_level(trace::Off);
            trace::set_sink(nullptr, nullptr);
            active_ = false;
        }
        return lines_;
    }
    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }
    // All lines joined with newlines (handy in failure messages).
    std::string text() const {
        std::string s;
        for (const auto& l : lines_) s += l + "\n";
        return s;
    }

  private:
    static void sink(const char* line, void* ctx) {
        static_cast<TraceCapture*>(ctx)->lines_.emplace_back(line);
    }
    std::vector<std::string> lines_;
    bool active_ = false;
};
