/*
 * Doubles the changed part of a 320 x 240 picture into a static buffer and sends only that
 * rectangle to SDL's window through Xlib. A set g_img marks the open state, without which x11_put
 * refuses. The connection and window stay SDL's, so closing frees only the image and graphics
 * context.
 */
#include "host/sdl_x11.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace host::sdl {

namespace {

constexpr int kW = 640, kH = 480;
Display* g_dpy = nullptr;
::Window g_xwin = 0;
GC g_gc = nullptr;
XImage* g_img = nullptr;
uint32_t g_buf[kH][kW];  // the doubled picture the puts are made from

}  // namespace

bool x11_open(SDL_Window* win) {
    x11_close();
    SDL_SysWMinfo info;
    // SDL checks this version before filling the struct, so it must be set first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* dpy = info.info.x11.display;
    const ::Window xwin = info.info.x11.window;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, xwin, &a) || a.depth != 24 || !a.visual ||
        a.visual->red_mask != 0xFF0000 || a.visual->green_mask != 0xFF00 ||
        a.visual->blue_mask != 0xFF)
        return false;
    XImage* img = XCreateImage(dpy, a.visual, 24, ZPixmap, 0, reinterpret_cast<char*>(g_buf), kW,
                               kH, 32, kW * 4);
    if (!img) return false;
    if (img->bits_per_pixel != 32 || img->byte_order != LSBFirst) {
        img->data = nullptr;  // the buffer is ours
        XDestroyImage(img);
        return false;
    }
    g_dpy = dpy;
    g_xwin = xwin;
    g_img = img;
    g_gc = XCreateGC(dpy, xwin, 0, nullptr);
    return true;
}

// Call while SDL's display is still open, as XFreeGC uses it; repeated calls do nothing.
void x11_close() {
    if (g_img) {
        // XDestroyImage would otherwise free g_buf, which is static.
        g_img->data = nullptr;
        XDestroyImage(g_img);
    }
    if (g_gc) XFreeGC(g_dpy, g_gc);
    g_img = nullptr;
    g_gc = nullptr;
    g_dpy = nullptr;
    g_xwin = 0;
}

bool x11_put(const uint32_t* pixels, const SDL_Rect& part, int x, int y) {
    if (!g_img) return false;
    for (int j = part.y; j < part.y + part.h; ++j) {
        const uint32_t* src = pixels + j * 320;
        uint32_t* d = g_buf[2 * j];
        // Pixel (10, 5) fills columns 20 and 21 of row 10; the memcpy repeats them in row 11.
        for (int i = part.x; i < part.x + part.w; ++i) d[2 * i] = d[2 * i + 1] = src[i];
        std::memcpy(g_buf[2 * j + 1] + 2 * part.x, d + 2 * part.x,
                    static_cast<size_t>(part.w) * 2 * sizeof(uint32_t));
    }
    XPutImage(g_dpy, g_xwin, g_gc, g_img, 2 * part.x, 2 * part.y, x + 2 * part.x, y + 2 * part.y,
              static_cast<unsigned>(2 * part.w), static_cast<unsigned>(2 * part.h));
    XFlush(g_dpy);
    return true;
}

}  // namespace host::sdl
