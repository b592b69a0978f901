// opdisplay-render --recording: internal to the renderer.
#pragma once

#include <string>

namespace render {

struct RecordingJob {
    std::string path;
    double at = -1;     // --at SECONDS: play up to then (the picture is then VIDEOBUF)
    std::string shots;  // --shots DIR: a picture at every change of screen or mode byte
    bool list = false;  // --list: print the timeline
};

// Plays the recording through the dispatcher (texts, logo and video already set up). Returns
// the exit status: 0, or 1 with *err for a file that cannot be read or is refused.
int render_recording(const RecordingJob& job, std::string* err);

}  // namespace render
