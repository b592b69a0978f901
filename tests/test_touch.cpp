// Fingers and the mouse on the soft keys: which keys a sequence of pointer events holds.
#include <gtest/gtest.h>

#include <vector>

#include "host/host.h"
#include "input/touch.h"
#include "widgets/widgets.h"

namespace {

// The middle of soft key k (0..3) on the picture.
constexpr double kX = (kKeyLeft + kKeyRight) / 2.0;
double KeyY(int k) {
    return KeyTop(k) + kKeyHeight / 2.0;
}

struct Step {
    enum { Down, Move, Up, All } what;
    int finger;  // -1 the mouse
    double x, y;
    uint8_t held;  // the keys held after the step
};

void Play(const std::vector<Step>& steps) {
    input::touch_enable(true);
    input::touch_release_all();
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        const int64_t dev = s.finger < 0 ? host::kMouse : 7;
        const int64_t fin = s.finger < 0 ? 0 : s.finger;
        if (s.what == Step::Down) input::touch_down(dev, fin, s.x, s.y);
        if (s.what == Step::Move) input::touch_move(dev, fin, s.x, s.y);
        if (s.what == Step::Up) input::touch_up(dev, fin);
        if (s.what == Step::All) input::touch_release_all();
        EXPECT_EQ(input::touch_held(), s.held);
    }
}

TEST(Touch, APressInsideAKeyHoldsItUntilItIsLifted) {
    Play({{Step::Down, 0, kX, KeyY(1), 0x02},
          {Step::Move, 0, kX + 10, KeyY(1) + 5, 0x02},
          {Step::Up, 0, 0, 0, 0x00}});
}

TEST(Touch, TheKeyRectanglesEndWhereTheSoftKeysEnd) {
    struct Case {
        double x, y;
        uint8_t held;
    } cases[] = {
        {kKeyLeft, KeyTop(0), 0x01},
        {kKeyRight + 0.9, KeyTop(0) + kKeyHeight - 0.1, 0x01},
        {kKeyLeft - 0.1, KeyTop(0), 0x00},
        {kKeyRight + 1, KeyTop(0), 0x00},
        {kX, KeyTop(0) - 0.1, 0x00},
        {kX, KeyTop(0) + kKeyHeight, 0x00},  // the gap between two keys
        {kX, KeyTop(3) + kKeyHeight - 1, 0x08},
        {kX, 239.9, 0x00},
        {100, 100, 0x00},  // the screen's own picture
        {-5, -5, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Play({{Step::Down, 0, c.x, c.y, c.held}, {Step::Up, 0, 0, 0, 0x00}});
    }
}

TEST(Touch, TwoFingersHoldTwoKeysAndEachLetsGoOfItsOwn) {
    Play({{Step::Down, 0, kX, KeyY(0), 0x01},
          {Step::Down, 1, kX, KeyY(2), 0x05},
          {Step::Down, -1, kX, KeyY(3), 0x0D},
          {Step::Up, 0, 0, 0, 0x0C},
          {Step::Up, -1, 0, 0, 0x04},
          {Step::Up, 1, 0, 0, 0x00}});
}

TEST(Touch, SlidingOutReleasesAndSlidingBackOrOntoAnotherKeyHoldsNothing) {
    Play({{Step::Down, 0, kX, KeyY(1), 0x02},
          {Step::Move, 0, kX, KeyY(2), 0x00},  // onto the next key: released, nothing picked up
          {Step::Move, 0, kX, KeyY(1), 0x00},  // back onto its own key: still released
          {Step::Up, 0, 0, 0, 0x00},
          {Step::Down, 0, 10, 10, 0x00},  // down beside the keys, then onto one
          {Step::Move, 0, kX, KeyY(0), 0x00},
          {Step::Up, 0, 0, 0, 0x00}});
}

TEST(Touch, FocusLossReleasesEveryPointer) {
    Play({{Step::Down, 0, kX, KeyY(0), 0x01},
          {Step::Down, -1, kX, KeyY(1), 0x03},
          {Step::All, 0, 0, 0, 0x00},
          {Step::Move, -1, kX, KeyY(1), 0x00}});
}

TEST(Touch, APointerTheWindowSystemNoLongerHasIsReleased) {
    Play({{Step::Down, 0, kX, KeyY(0), 0x01}, {Step::Down, 1, kX, KeyY(1), 0x03}});
    input::touch_release_missing([](int64_t, int64_t finger) { return finger == 1; });
    EXPECT_EQ(input::touch_held(), 0x02);
    input::touch_release_all();
}

TEST(Touch, SwitchedOffItHoldsNothing) {
    input::touch_release_all();
    input::touch_enable(false);
    input::touch_down(0, 0, kX, KeyY(0));
    EXPECT_EQ(input::touch_held(), 0x00);
    input::touch_enable(true);
    EXPECT_EQ(input::touch_held(), 0x00);  // a touch while switched off does not come back
}

TEST(Touch, MorePointersThanTheTableHoldsAreIgnoredNotMisplaced) {
    input::touch_enable(true);
    input::touch_release_all();
    for (int f = 0; f < 40; ++f) input::touch_down(1, f, 10, 10);
    input::touch_down(1, 99, kX, KeyY(3));  // the table is full of touches beside the keys
    EXPECT_EQ(input::touch_held(), 0x00);
    input::touch_up(1, 0);
    input::touch_down(1, 99, kX, KeyY(3));
    EXPECT_EQ(input::touch_held(), 0x08);
    input::touch_release_all();
}

}  // namespace
