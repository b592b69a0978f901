// When the main loop draws: only after a change, and not for the blink phase while the picture
// shows nothing that blinks.
#include <gtest/gtest.h>

#include <cstring>

#include "app/redraw.h"
#include "gfx/gfx.h"
#include "host/host.h"
#include "link/link.h"

namespace {

class RedrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host::VideoOptions opt;
        opt.backend = host::Backend::Headless;
        host::video_configure(opt);
        ASSERT_EQ(InitGraph(), 0);
        LinkReset();
        std::memset(VIDEOBUF, BLACK, sizeof VIDEOBUF);
    }
    void TearDown() override { CloseGraph(); }
    // A pass as the main loop makes it, when due: the picture drawn (here: as it stands, with
    // what `draw` changes) and shown.
    bool Pass(void (*draw)() = nullptr) {
        if (!redraw.Due()) return false;
        if (draw) draw();
        Refresh();
        redraw.Drawn();
        return true;
    }
    static void Flip() { bflag.store(bflag.load() ^ 1); }
    // A good frame with other bytes than the last one, and one that repeats it.
    static void NewFrame() {
        dbgen.store(dbgen.load() + 2);
        dbchanged.store(dbchanged.load() + 1);
    }
    static void SameFrame() { dbgen.store(dbgen.load() + 2); }

    Redraw redraw;
};

TEST_F(RedrawTest, PassesOnlyAfterAChange) {
    EXPECT_TRUE(Pass());   // the first picture
    EXPECT_FALSE(Pass());  // nothing changed
    NewFrame();
    EXPECT_TRUE(Pass());
    EXPECT_FALSE(Pass());
    SameFrame();  // the controller at rest repeats its frame
    SameFrame();
    EXPECT_FALSE(Pass());
    Buttons.store(1);
    EXPECT_TRUE(Pass());
}

TEST_F(RedrawTest, TheBlinkPhaseIsLeftOutWhileNothingBlinksUntilSomethingElseChanges) {
    EXPECT_TRUE(Pass());
    Flip();
    EXPECT_TRUE(Pass());  // not known yet whether anything blinks: drawn; the picture stayed
    Flip();
    EXPECT_FALSE(Pass());  // so the phase is left out ...
    Flip();
    EXPECT_FALSE(Pass());
    NewFrame();
    EXPECT_TRUE(Pass());  // ... until something else changes
    // This time the phase shows (say the new frame brought a message that blinks).
    Flip();
    EXPECT_TRUE(Pass([] { VIDEOBUF[10][10] = WHITE; }));
    Flip();
    EXPECT_TRUE(Pass([] { VIDEOBUF[10][10] = BLACK; }));
    Flip();
    EXPECT_TRUE(Pass([] { VIDEOBUF[10][10] = WHITE; }));
}

}  // namespace
