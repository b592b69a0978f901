// The SDL2 back end: a 640 x 480 window (integer scaling when it is larger, full screen on
// request; KMSDRM works without X on a panel PC), keys, the beeper, and a screenshot key.
//
// This file makes the window and the renderer and closes them; the events are in
// sdl_events.cpp, the presentation of the picture in sdl_present.cpp, the beeper in
// sdl_audio.cpp (what they share: sdl_parts.h).
#include <SDL.h>
#include <glob.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/backend.h"
#include "host/sdl_parts.h"
#include "host/sdl_x11.h"
#include "log/log.h"

namespace host {
namespace sdl {

SDL_Window* g_win = nullptr;
SDL_Renderer* g_ren = nullptr;
SDL_Texture* g_tex = nullptr;

namespace {

// A GL renderer on a software rasteriser (no GPU: llvmpipe, softpipe, swrast) costs a core's
// worth of threads for a picture that SDL's own software renderer shows for a few per cent; so
// there, and unless SDL_RENDER_DRIVER asks for a renderer, the software one is taken instead.
SDL_Renderer* prefer_software(SDL_Window* win, SDL_Renderer* ren) {
    if (!ren || std::getenv("SDL_RENDER_DRIVER")) return ren;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(ren, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
        return ren;
    using GetString = const unsigned char* (*)(unsigned);
    const auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get ? get(0x1F01) : nullptr;  // GL_RENDERER
    const char* n = reinterpret_cast<const char*>(name);
    if (!n || !(std::strstr(n, "llvmpipe") || std::strstr(n, "softpipe") ||
                std::strstr(n, "Software Rasterizer") || std::strstr(n, "swrast")))
        return ren;
    SDL_DestroyRenderer(ren);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Renderer* sw = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    return sw ? sw : SDL_CreateRenderer(win, -1, 0);
}

// Without a GPU render node GL could only run on a software rasteriser: SDL's software
// renderer is asked for at once (unless SDL_RENDER_DRIVER names one), before a GL context
// starts its threads.
void software_without_gpu() {
    glob_t g{};
    const bool gpu = glob("/dev/dri/renderD*", GLOB_NOSORT, nullptr, &g) == 0 && g.gl_pathc > 0;
    globfree(&g);
    if (gpu) return;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

// Whether SDL_VIDEODRIVER (a name or a comma-separated list) names the driver.
bool asked_for(const char* driver) {
    const char* list = std::getenv("SDL_VIDEODRIVER");
    const size_t n = std::strlen(driver);
    for (const char* at = list; at && *at;) {
        const char* end = std::strchr(at, ',');
        const size_t len = end ? static_cast<size_t>(end - at) : std::strlen(at);
        if (len == n && SDL_strncasecmp(at, driver, n) == 0) return true;
        at = end ? end + 1 : nullptr;
    }
    return false;
}

char g_error[512] = "";

// What most likely stands behind SDL's reason, for the one line that reports it.
const char* hint_for(int code, const char* reason) {
    if (code == 2) return "a screen of at least 640 x 480 is needed";
    // SDL's KMS back end loads EGL, GLES and Mesa's drivers only when it starts.
    if (std::strstr(reason, "EGL") || std::strstr(reason, "GL library") ||
        std::strstr(reason, "OpenGL") || std::strstr(reason, "GLES") ||
        std::strstr(reason, "gbm") || std::strstr(reason, "GBM"))
        return "the graphics libraries for KMS are missing or do not work: libegl1, libgles2 "
               "and libgl1-mesa-dri must be installed (the package depends on them)";
    if (asked_for("kmsdrm") && access("/dev/dri/card0", F_OK) != 0)
        return "no KMS graphics device /dev/dri/card0: its driver is not loaded (yet), or the "
               "machine boots with nomodeset";
    if (access("/dev/dri/card0", F_OK) == 0 && access("/dev/dri/card0", R_OK | W_OK) != 0)
        return "/dev/dri/card0 cannot be opened by this user: the service needs a seat or the "
               "video and input groups (for /dev/dri and /dev/input)";
    return "without a screen run with --headless; on a panel PC the service needs a seat or "
           "the video and input groups (for /dev/dri and /dev/input)";
}

// Keeps SDL's reason for a failed start with the hint that helps, and gives the code back.
int failed(int code, const char* what) {
    const char* reason = SDL_GetError();
    std::snprintf(g_error, sizeof g_error, "%s (SDL: %s); %s", what, reason,
                  hint_for(code, reason));
    return code;
}

// On KMS, SDL 2.26 tries its desktop OpenGL renderer first, and without libGL that one only
// clears the screen; GLES 2 is what the KMS stack brings. A renderer the user chose is kept.
void choose_renderer(const char* driver) {
    const char* chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (driver && SDL_strcasecmp(driver, "KMSDRM") == 0 && !(chosen && *chosen))
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengles2");
}

}  // namespace

SDL_Texture* make_texture(SDL_Renderer* ren) {
    SDL_Texture* t =
        SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kPicW, kPicH);
    if (t) SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
    return t;
}

const char* error() {
    return g_error;
}

int open(bool fullscreen) {
    g_error[0] = 0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return failed(1, "no video driver can start");
    // Without X, Wayland or a usable KMS device SDL falls back to drivers that show nothing:
    // that is no screen at all, unless SDL_VIDEODRIVER asks for one of them (tests).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !asked_for(driver)) {
        SDL_SetError("it fell back to its %s driver, which shows nothing", driver);
        const int rc = failed(1, "no screen found");
        SDL_Quit();
        return rc;
    }
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && (mode.w < 640 || mode.h < 480)) {
        SDL_SetError("the screen is %d x %d", mode.w, mode.h);
        const int rc = failed(2, "the screen is too small");
        SDL_Quit();
        return rc;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    g_win = SDL_CreateWindow("opdisplay", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                             flags);
    if (!g_win) {
        const int rc = failed(4, "the window cannot be created");
        SDL_Quit();
        return rc;
    }
    // On KMS the picture goes through GLES 2 (SDL has no software path there); elsewhere
    // SDL's software renderer is taken where GL would run on a software rasteriser.
    const bool kms = driver && SDL_strcasecmp(driver, "KMSDRM") == 0;
    if (kms)
        choose_renderer(driver);
    else
        software_without_gpu();
    g_ren = SDL_CreateRenderer(g_win, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!g_ren) g_ren = SDL_CreateRenderer(g_win, -1, 0);
    if (!kms) g_ren = prefer_software(g_win, g_ren);
    if (g_ren) {
        SDL_RendererInfo info{};
        const bool have_info = SDL_GetRendererInfo(g_ren, &info) == 0;
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(g_ren, &w, &h);
        msglog::log_printf("video: SDL driver %s, renderer %s, %d x %d", driver ? driver : "none",
                           have_info && info.name ? info.name : "unknown", w, h);
        SDL_RenderSetLogicalSize(g_ren, 640, 480);
        SDL_RenderSetIntegerScale(g_ren, SDL_TRUE);
        g_tex = make_texture(g_ren);
        g_software = have_info && (info.flags & SDL_RENDERER_SOFTWARE);
        g_x11 = g_software && driver && std::strcmp(driver, "x11") == 0 && x11_open(g_win);
    }
    if (!g_ren || !g_tex) {
        const int rc = failed(3, "no picture buffer");
        if (g_ren) SDL_DestroyRenderer(g_ren);
        SDL_DestroyWindow(g_win);
        g_ren = nullptr;
        g_win = nullptr;
        SDL_Quit();
        return rc;
    }
    if (fullscreen) SDL_ShowCursor(SDL_DISABLE);
    // The beeper is optional: a machine without sound still shows the picture; the sound device
    // is opened when the beeper first sounds (audio_follow).
    audio_reset();
    have_shown = false;
    events_open();
    return 0;
}

void close() {
    events_close();
    audio_close();
    if (g_x11) x11_close();
    g_x11 = false;
    if (g_tex) SDL_DestroyTexture(g_tex);
    if (g_ren) SDL_DestroyRenderer(g_ren);
    if (g_win) SDL_DestroyWindow(g_win);
    g_tex = nullptr;
    g_ren = nullptr;
    g_win = nullptr;
    SDL_Quit();
}

}  // namespace sdl

const VideoBackend kSdlBackend{sdl::open,     sdl::error,      sdl::present, sdl::close,
                               sdl::key_read, sdl::fkeys_held, sdl::beeper,  sdl::pace,
                               sdl::wait,     sdl::wake};

}  // namespace host
