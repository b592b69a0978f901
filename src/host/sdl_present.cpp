// The SDL back end's presentation: the picture's changed part converted through the palette,
// uploaded into the texture and shown; with SDL's software renderer only that part is drawn
// and sent to the window system (on X straight into the window, sdl_x11.h).
#include <SDL.h>

#include <cmath>
#include <cstdint>

#include "host/backend.h"
#include "host/sdl_parts.h"
#include "host/sdl_x11.h"
#include "host/video.h"
#include "png/png.h"

namespace host::sdl {

bool g_repaint = false;
bool g_reload = false;
bool have_shown = false;
bool g_software = false;
bool g_x11 = false;

namespace {

uint32_t g_pixels[kPicH * kPicW];

// With SDL's software renderer only the part that changed is drawn and sent to the window
// system, not the whole window every time; on X at one window pixel per picture pixel it is put
// straight into the window (sdl_x11.h).
void show_part(const SDL_Rect& src) {
    if (!g_software || g_repaint || !g_tex) {
        show();
        return;
    }
    float sx = 1, sy = 1;
    SDL_RenderGetScale(g_ren, &sx, &sy);
    SDL_Rect vp{};
    SDL_RenderGetViewport(g_ren, &vp);
    if (g_x11 && sx == 1 && sy == 1 && x11_put(g_pixels, src, vp.x, vp.y)) return;
    const SDL_Rect dst{2 * src.x, 2 * src.y, 2 * src.w, 2 * src.h};
    SDL_RenderCopy(g_ren, g_tex, &src, &dst);
    SDL_RenderFlush(g_ren);
    const SDL_Rect win{static_cast<int>(std::floor((vp.x + dst.x) * sx)),
                       static_cast<int>(std::floor((vp.y + dst.y) * sy)),
                       static_cast<int>(std::ceil(dst.w * sx)),
                       static_cast<int>(std::ceil(dst.h * sy))};
    if (SDL_UpdateWindowSurfaceRects(g_win, &win, 1) != 0) show();
}

}  // namespace

void show() {
    g_repaint = false;
    SDL_RenderClear(g_ren);
    if (g_tex) SDL_RenderCopy(g_ren, g_tex, nullptr, nullptr);
    SDL_RenderPresent(g_ren);
}

void present() {
    // The events were taken by the loop's key_read (an uncovered or resized window asks for
    // the whole picture there).
    // Only the rows that changed are sent again, and an unchanged picture not at all unless the
    // window needs it: a display that stands still costs next to nothing.
    const bool all = !have_shown || g_reload;
    int y0 = 0, y1 = kPicH, x0 = 0, x1 = kPicW;  // the part to send
    if (!all) {
        y0 = g_changed_from;
        y1 = g_changed_to;
        x0 = g_changed_left;
        x1 = g_changed_right;
    }
    const bool changed = y0 < y1;
    if (!changed && !g_repaint) return;
    if (changed) {
        have_shown = true;
        uint32_t lut[16];
        for (int i = 0; i < 16; ++i)
            lut[i] = 0xFF000000u | (uint32_t(png::expand6(g_palette[i][0])) << 16) |
                     (uint32_t(png::expand6(g_palette[i][1])) << 8) | png::expand6(g_palette[i][2]);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* src = g_picture[y];
            uint32_t* dst = g_pixels + y * kPicW;
            for (int x = x0; x < x1; ++x) dst[x] = lut[src[x] & 15];
        }
        const SDL_Rect part{x0, y0, x1 - x0, y1 - y0};
        if (g_tex && SDL_UpdateTexture(g_tex, &part, g_pixels + y0 * kPicW + x0, kPicW * 4) == 0) {
            g_reload = false;
        } else {
            have_shown = false;  // all of it again next time
            g_repaint = true;
        }
        if (!all) {
            show_part(part);
            return;
        }
    }
    show();
}

}  // namespace host::sdl
