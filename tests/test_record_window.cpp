// ctest-labels: nosan
// Shift+Print Screen in the window (SDL's dummy video driver) has the recorder save a file.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "host/files.h"
#include "host/video.h"
#include "record/record.h"

namespace fs = std::filesystem;

namespace {

// Pushes synthetic SDL key events and checks that the recorder answers Shift+Print Screen by
// writing one .oprec file. The video window has to be open and the recorder started before the
// keys are sent. Press() then reads keys until none is left, and the test waits for the save
// counter to move. The counter and the number of files in the directory must agree; a directory
// that does not exist counts as zero files.
int Recordings(const fs::path& dir) {
    int n = 0;
    if (fs::exists(dir))
        for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".oprec";
    return n;
}

void Press(SDL_Keycode key, Uint16 mod) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = key;
    ev.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
    ev.type = SDL_KEYUP;
    ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
    while (host::key_read() >= 0) {
    }
}

TEST(RecordWindow, ShiftPrintScreenSavesARecording) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const fs::path dir = fs::path(::testing::TempDir()) / ("rec-win-" + std::to_string(getpid()));
    // A directory left by an earlier process with the same id would spoil the exact file count
    // below.
    fs::remove_all(dir);
    host::set_data_dir(OPDISPLAY_DATA_DIR);
    host::video_configure({host::Backend::Sdl, false});
    ASSERT_EQ(host::video_open(), 0) << host::video_error();
    rec::Options o;
    o.dir = dir.c_str();
    rec::start(o);
    const uint32_t before = rec::files_saved();
    Press(SDLK_PRINTSCREEN, KMOD_LSHIFT);
    // The wait ends as soon as the counter moves, or after 100 sleeps of 20 ms, about two seconds.
    for (int i = 0; i < 100 && rec::files_saved() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rec::files_saved(), before + 1);
    EXPECT_EQ(Recordings(dir), 1);
    host::text_mode();
    rec::stop();
    fs::remove_all(dir);
}

}  // namespace
