// ctest-labels: nosan
// The SDL window on a real X server (Xvfb): the display shows its picture, shows it again after
// another window was over it or the window was resized although the picture did not change (the
// link-lost screen stands still), and keeps its memory lock small. The window content is read
// back with xwd and compared with the picture the display saved of itself (--shots).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "png/png.h"
#include "support/proc.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;

namespace {

// A program on the PATH, empty when there is none.
std::string Which(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::string p = dirs.substr(at, end - at) + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return p;
        at = end + 1;
    }
    return "";
}

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;  // w * h * 3
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

// An X window dump (xwd's format: a header of 32-bit big-endian fields, the colour map, then
// the pixels) of a true-colour screen as RGB.
bool ParseXwd(const std::string& d, Image* im) {
    auto u32 = [&](size_t i) {
        const auto* p = reinterpret_cast<const uint8_t*>(d.data()) + 4 * i;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    if (d.size() < 100) return false;
    const uint32_t header = u32(0), format = u32(2), w = u32(4), h = u32(5), order = u32(7),
                   bpp = u32(11), bpl = u32(12), ncolors = u32(19);
    const uint32_t mask[3] = {u32(14), u32(15), u32(16)};
    if (format != 2 || (bpp != 32 && bpp != 24) || w == 0 || h == 0 || w > 8192 || h > 8192)
        return false;
    const size_t off = header + size_t(ncolors) * 12;
    if (d.size() < off + size_t(bpl) * h) return false;
    im->w = static_cast<int>(w);
    im->h = static_cast<int>(h);
    im->rgb.assign(size_t(w) * h * 3, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(d.data()) + off + size_t(y) * bpl +
                            size_t(x) * (bpp / 8);
            uint32_t v = 0;
            for (uint32_t b = 0; b < bpp / 8; ++b)
                v |= uint32_t(p[b]) << (order == 0 ? 8 * b : 8 * (bpp / 8 - 1 - b));
            for (int c = 0; c < 3; ++c) {
                int shift = 0;
                while (mask[c] && !((mask[c] >> shift) & 1)) ++shift;
                im->rgb[(size_t(y) * w + x) * 3 + c] = static_cast<uint8_t>((v & mask[c]) >> shift);
            }
        }
    return true;
}

class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        xvfb_ = Which("Xvfb");
        ASSERT_FALSE(xvfb_.empty()) << "Xvfb is needed (./run deps installs it)";
        xwd_ = Which("xwd");
        ASSERT_FALSE(xwd_.empty()) << "xwd is needed (x11-apps)";
        const std::string num = StartXvfb(&server_);
        ASSERT_FALSE(num.empty()) << "Xvfb did not start";
        display_ = ":" + num;
        shots_ = fs::path(::testing::TempDir()) / ("window-shots-" + std::to_string(getpid()));
        fs::remove_all(shots_);
    }
    void TearDown() override {
        disp_.reset();
        StopXvfb(server_);
        fs::remove_all(shots_);
    }

    std::vector<std::string> Env() const {
        return {"DISPLAY=" + display_, "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"};
    }
    // The display on the link-lost screen, which stands still (or on the controller line
    // ctl); its own picture of its screen number `shot`.
    void StartDisplay(const std::string& ctl = "/nonexistent/ctl", size_t shot = 0) {
        disp_ = std::make_unique<Child>(
            Bin("opdisplay"),
            std::vector<std::string>{"--data-dir", OPDISPLAY_DATA_DIR, "--controller", ctl,
                                     "--run-for", "30", "--shots", shots_.string()},
            Env());
        for (int i = 0; i < 300 && Shots().size() <= shot; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<fs::path> shots = Shots();
        std::sort(shots.begin(), shots.end());
        ASSERT_EQ(shots.size(), shot + 1) << disp_->Out();
        // The display may still be writing it.
        std::string err;
        std::vector<uint8_t> rgba;
        bool read = false;
        for (int i = 0; i < 50 && !read; ++i) {
            read = png::png_read_rgba(shots[shot].c_str(), &want_.w, &want_.h, &rgba, &err);
            if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(read) << err;
        ASSERT_EQ(want_.w, 640);
        ASSERT_EQ(want_.h, 480);
        want_.rgb.clear();
        for (size_t i = 0; i < rgba.size(); i += 4)
            want_.rgb.insert(want_.rgb.end(), rgba.begin() + static_cast<long>(i),
                             rgba.begin() + static_cast<long>(i) + 3);
    }
    std::vector<fs::path> Shots() const {
        std::vector<fs::path> v;
        if (fs::exists(shots_))
            for (const auto& e : fs::directory_iterator(shots_)) v.push_back(e.path());
        return v;
    }
    // The display's window content as xwd reads it back.
    Image Grab() const {
        Child x(xwd_, {"-display", display_, "-name", "opdisplay", "-silent"});
        const Child::Result r = x.Wait();
        Image im;
        EXPECT_TRUE(ParseXwd(r.out, &im)) << "xwd: " << r.err;
        return im;
    }
    // Pixels of the window that differ from the picture centred in it with black around it.
    static long Wrong(const Image& im, const Image& want) {
        if (im.w < want.w || im.h < want.h) return -1;
        const int ox = (im.w - want.w) / 2, oy = (im.h - want.h) / 2;
        long wrong = 0;
        static const uint8_t kBlack[3] = {0, 0, 0};
        for (int y = 0; y < im.h; ++y)
            for (int x = 0; x < im.w; ++x) {
                const bool inside = x >= ox && x < ox + want.w && y >= oy && y < oy + want.h;
                const uint8_t* w = inside ? want.at(x - ox, y - oy) : kBlack;
                const uint8_t* g = im.at(x, y);
                if (g[0] != w[0] || g[1] != w[1] || g[2] != w[2]) ++wrong;
            }
        return wrong;
    }
    // Waits up to ms for the window to show the picture (or, with shows false, not to);
    // the last count of wrong pixels.
    long Await(bool shows, int ms) const {
        long wrong = -1;
        const auto t0 = std::chrono::steady_clock::now();
        do {
            wrong = Wrong(Grab(), want_);
            if ((wrong == 0) == shows) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(ms));
        return wrong;
    }

    std::string xvfb_, xwd_, display_;
    pid_t server_ = -1;
    fs::path shots_;
    std::unique_ptr<Child> disp_;
    Image want_;
};

TEST_F(Window, ThePictureIsShownAgainAfterAnotherWindowWasOverIt) {
    const std::string xlogo = Which("xlogo");
    ASSERT_FALSE(xlogo.empty()) << "xlogo is needed (x11-apps)";
    StartDisplay();
    ASSERT_EQ(Await(true, 5000), 0) << "the first picture";
    {
        Child over(xlogo, {"-display", display_, "-geometry", "1024x768+0+0"});
        ASSERT_NE(Await(false, 5000), 0) << "the other window never covered the display";
        over.Stop();
    }
    EXPECT_EQ(Await(true, 3000), 0) << "pixels still wrong after the other window went away";
    EXPECT_EQ(Shots().size(), 1u) << "the picture changed meanwhile, which proves nothing";
    // The memory lock of the tick stays small beside the window's libraries.
    std::ifstream st("/proc/" + std::to_string(disp_->pid()) + "/status");
    long locked = -1;
    for (std::string l; std::getline(st, l);)
        if (l.rfind("VmLck:", 0) == 0) locked = std::strtol(l.c_str() + 6, nullptr, 10);
    EXPECT_GE(locked, 0);
    EXPECT_LE(locked, 64L << 10) << "kB locked";
    EXPECT_EQ(disp_->Stop().status, 0);
}

// After the first picture only the part that changed goes to the window (on X straight from
// the display, not through SDL's window surface): the window shows the next screen whole.
TEST_F(Window, TheNextScreenIsShownWholeFromThePartThatChanged) {
    Child sim(Bin("opdisplay-sim"),
              {"--pty", "--tour", OPDISPLAY_SOURCE_DIR "/data/scenarios/tour-demo.txt"});
    const std::string pty = sim.FirstLine();
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
    StartDisplay(pty, 1);  // the logo, then the start screen
    EXPECT_EQ(Await(true, 3000), 0) << "pixels wrong on the second screen";
    EXPECT_EQ(disp_->Stop().status, 0);
}

TEST_F(Window, ThePictureIsShownAgainWhenTheWindowIsResized) {
    const std::string xdotool = Which("xdotool");
    ASSERT_FALSE(xdotool.empty()) << "xdotool is needed";
    StartDisplay();
    ASSERT_EQ(Await(true, 5000), 0) << "the first picture";
    Child size(xdotool, {"search", "--name", "^opdisplay$", "windowsize", "%@", "800", "600"},
               {"DISPLAY=" + display_});
    ASSERT_EQ(size.Wait().status, 0);
    // Centred at its own size (integer scaling), black around it.
    long wrong = -1;
    for (int i = 0; i < 30; ++i) {
        const Image im = Grab();
        wrong = im.w == 800 ? Wrong(im, want_) : -1;
        if (wrong == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(wrong, 0) << "pixels wrong after the resize";
    EXPECT_EQ(Shots().size(), 1u);
    EXPECT_EQ(disp_->Stop().status, 0);
}

}  // namespace
