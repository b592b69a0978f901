// The SDL back end's beeper: a square wave of about 1000 Hz while the tick switches it on.
#include <SDL.h>
#include <glob.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "host/clock.h"
#include "host/sdl_parts.h"
#include "log/log.h"

namespace host::sdl {

namespace {

SDL_AudioDeviceID g_audio = 0;
std::atomic<bool> g_beep{false};

// About 1000 Hz, as the PC speaker's timer channel gave (1193182 / 1193).
void audio_cb(void*, Uint8* stream, int len) {
    static double phase = 0;
    const double step = 1000.15 / 48000.0;
    int16_t* out = reinterpret_cast<int16_t*>(stream);
    int n = len / 2;
    bool on = g_beep.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        out[i] = on ? (phase < 0.5 ? 6000 : -6000) : 0;
        phase += step;
        if (phase >= 1.0) phase -= 1.0;
    }
}

// The sound device is open only while the beeper sounds, and a second after: a silent display
// has no audio thread waking. Without a sound card or sound server it is not even tried (the
// sound libraries would fill the console with their failures), and a device that fails to
// open is not tried again.
constexpr uint64_t kAudioLingerNs = 1000000000ULL;
bool g_sound_tried = false, g_sound_failed = false;
uint64_t g_beep_off_at = 0;

bool sound_present() {
    if (std::getenv("SDL_AUDIODRIVER") || std::getenv("PULSE_SERVER")) return true;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR")) {
        const std::string dir(run);
        if (access((dir + "/pulse/native").c_str(), F_OK) == 0 ||
            access((dir + "/pipewire-0").c_str(), F_OK) == 0)
            return true;
    }
    glob_t g{};
    const bool pcm = glob("/dev/snd/pcmC*p", GLOB_NOSORT, nullptr, &g) == 0 && g.gl_pathc > 0;
    globfree(&g);
    return pcm;
}

void audio_open() {
    if (g_sound_failed) return;
    if (!g_sound_tried) {
        g_sound_tried = true;
        if (!sound_present() || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            g_sound_failed = true;
            msglog::log_line("no sound device: the beeper stays silent");
            return;
        }
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = audio_cb;
    g_audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!g_audio) {
        g_sound_failed = true;
        msglog::log_printf("the sound device cannot be opened (SDL: %s): the beeper stays silent",
                           SDL_GetError());
        return;
    }
    SDL_PauseAudioDevice(g_audio, 0);
}

}  // namespace

void audio_close() {
    if (g_audio) SDL_CloseAudioDevice(g_audio);
    g_audio = 0;
}

// On the main thread: the device follows the beeper the tick switches.
void audio_follow() {
    if (g_beep.load(std::memory_order_relaxed)) {
        g_beep_off_at = 0;
        if (!g_audio) audio_open();
    } else if (g_audio) {
        const uint64_t now = monotonic_ns();
        if (g_beep_off_at == 0)
            g_beep_off_at = now;
        else if (now - g_beep_off_at >= kAudioLingerNs)
            audio_close();
    }
}

void audio_reset() {
    g_sound_tried = g_sound_failed = false;
}

void beeper(bool on) {
    if (g_beep.exchange(on, std::memory_order_relaxed) != on) wake();
}

}  // namespace host::sdl
