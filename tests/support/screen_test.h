// What the screen tests share: one dispatcher pass seen through the trace, filters over its
// lines, the expected soft-key and other lines, frame writers, and a fixture that loads the
// built texts and logo once, starts each test from the start-up screen state, draws scenarios
// of data/scenarios/ and compares them with their golden pictures.
//
//   class WScreens : public ScreenTest {
//     protected:
//       WScreens() { StartInEnglish(); }
//   };
//   TEST_F(WScreens, ...) {
//       DBUF[0x100] = 35;
//       const Lines l = Pass();
//       EXPECT_EQ(One(l, "List"), "List 173 14 91 12 52 0 0 1");
//       EXPECT_EQ(KeysOf(l), Keys("", "SET"));
//   }
//   TEST_F(WScreens, PicturesMatchTheirGoldens) { ExpectGoldens({"ScrB5-end-last"}); }
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/screen.h"
#include "devkit/scenario.h"
#include "gfx/trace.h"
#include "host/host.h"
#include "link/link.h"
#include "support/golden.h"
#include "support/trace_capture.h"
#include "text/lang.h"
#include "widgets/widgets.h"

using Lines = std::vector<std::string>;

// The starting point of a screen test: an empty frame with the screen state of start-up, the
// link up, no key held, blink phase 0 and the bar-graph animation at its first frame.
inline void ResetScreenState() {
    std::memset(DBUF, 0, sizeof DBUF);
    InitScr();
    comerr = 0;
    comptr = 0;
    Buttons = 0;
    bflag = 0;
    anm = 0;
}

// ---- one pass --------------------------------------------------------------------------------

// The trace of one call of the dispatcher over the current DBUF (widget calls; trace::All for
// the primitives inside them too).
inline Lines Pass(int level = trace::Widgets) {
    TraceCapture cap(level);
    Screen();
    return cap.stop();
}

// ---- filters over the lines of a pass --------------------------------------------------------

// The lines that start with prefix, in order.
inline Lines Starting(const Lines& lines, const std::string& prefix) {
    Lines out;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// The first line that starts with prefix, or "" when there is none.
inline std::string Line(const Lines& lines, const std::string& prefix) {
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) return l;
    return "";
}

// The index of the first line that starts with prefix, or -1.
inline int IndexOf(const Lines& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
}

// The lines of one widget: those that are `word` or start with `word` and a blank.
inline Lines Only(const Lines& lines, const std::string& word) {
    Lines out;
    for (const std::string& l : lines)
        if (l.compare(0, word.size(), word) == 0 &&
            (l.size() == word.size() || l[word.size()] == ' '))
            out.push_back(l);
    return out;
}

// The first of them, or "" when there is none.
inline std::string One(const Lines& lines, const std::string& word) {
    const Lines r = Only(lines, word);
    return r.empty() ? std::string() : r[0];
}

// The list row of entry k as the trace shows it (the first such row of the pass), or "".
inline std::string Row(const Lines& lines, int k) {
    return Line(Only(lines, "ListRow"), "ListRow " + std::to_string(k) + " ");
}

// The last number of the bar-graph line: the widget's state word; -1 without a bar graph.
inline int BarState(const Lines& lines) {
    const std::string l = One(lines, "ZBarGraph");
    return l.empty() ? -1 : std::stoi(l.substr(l.rfind(' ') + 1));
}

// The List line that starts with "List x y " and the ListRow lines that follow it; a line that
// says so when the pass has no such list (so that [0] is always there to compare).
inline Lines ListAt(const Lines& lines, int x, int y) {
    const std::string head = "List " + std::to_string(x) + " " + std::to_string(y) + " ";
    Lines out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(head, 0) != 0) continue;
        out.push_back(lines[i]);
        for (size_t j = i + 1; j < lines.size() && lines[j].rfind("ListRow ", 0) == 0; ++j)
            out.push_back(lines[j]);
        break;
    }
    if (out.empty()) out.push_back("no " + head);
    return out;
}

// The soft-key lines of a pass, wherever they are.
inline Lines SoftKeys(const Lines& lines) {
    return Only(lines, "BtnLabel");
}

// The last four lines of a pass: its soft keys, which the dispatcher draws last.
inline Lines KeysOf(const Lines& lines) {
    return lines.size() < 4 ? lines : Lines(lines.end() - 4, lines.end());
}

inline Lines Cat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- expected lines --------------------------------------------------------------------------

// One trace line as the trace itself writes it, for lines whose texts come from the texts files
// or hold bytes that are not plain ASCII.
template <class... A>
std::string TraceLine(const char* name, A... args) {
    TraceCapture cap;
    trace::call(name, args...);
    return cap.stop().at(0);
}

// One text as the trace quotes it ("\xAF3" for a byte that is not plain ASCII).
inline std::string Quoted(const char* text) {
    return TraceLine("Q", trace::Str{text}).substr(2);
}

// The trace line of soft key k; up and lo as the trace quotes them.
inline std::string Key(int k, const char* up = "", const char* lo = "") {
    return "BtnLabel " + std::to_string(k) + " \"" + up + "\" \"" + lo + "\"";
}

// The four soft-key lines of a pass whose keys have upper lines only.
inline Lines Keys(const char* k0 = "", const char* k1 = "", const char* k2 = "",
                  const char* k3 = "") {
    return {Key(0, k0), Key(1, k1), Key(2, k2), Key(3, k3)};
}

// The four soft-key lines with both lines of each key.
inline Lines KeyPairs(const char* k0u, const char* k0l, const char* k1u, const char* k1l,
                      const char* k2u, const char* k2l, const char* k3u, const char* k3l) {
    return {Key(0, k0u, k0l), Key(1, k1u, k1l), Key(2, k2u, k2l), Key(3, k3u, k3l)};
}

// A key's two lines as the screen passes them (not yet quoted).
struct Label {
    const char* up = "";
    const char* lo = "";
};
// The four soft-key lines for the labels given (keys not given are empty).
inline Lines Labels(std::vector<Label> keys) {
    keys.resize(4);
    Lines out;
    for (int k = 0; k < 4; ++k)
        out.push_back("BtnLabel " + std::to_string(k) + " " + Quoted(keys[k].up) + " " +
                      Quoted(keys[k].lo));
    return out;
}

// ---- frame writers ---------------------------------------------------------------------------

// A big-endian 24-bit field.
inline void Put24(int off, int v) {
    DBUF[off] = static_cast<uint8_t>(v >> 16);
    DBUF[off + 1] = static_cast<uint8_t>(v >> 8);
    DBUF[off + 2] = static_cast<uint8_t>(v);
}

// One frame field for a table of cases: a byte, or a big-endian field of two or three bytes.
struct Poke {
    int off;
    int value;
    int bytes = 1;
};
inline void Put(const std::vector<Poke>& pokes) {
    for (const Poke& p : pokes)
        for (int i = 0; i < p.bytes; ++i)
            DBUF[p.off + i] = static_cast<uint8_t>(p.value >> (8 * (p.bytes - 1 - i)));
}

// ---- the fixture -----------------------------------------------------------------------------

#ifdef OPDISPLAY_DATA_DIR
// The built texts and logo loaded once; every test (and every case that calls SetUp again)
// starts from the start-up state: language 0 as before the first frame, the start-up mode, no
// key held. A derived fixture's constructor may ask for English (the language of the built
// texts the tests expect) or a mode byte.
class ScreenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        host::set_data_dir(OPDISPLAY_DATA_DIR);
        texts_ok_ = InitLang() == 0;
        std::memset(logo, 0, sizeof logo);
        logo_ok_ = host::file_read(".\\LOGO\\LOGO.BIN", logo, sizeof logo) > 0;
        data_ok_ = texts_ok_ && logo_ok_;
    }
    void SetUp() override {
        ASSERT_TRUE(texts_ok_) << "texts missing in " << OPDISPLAY_DATA_DIR;
        ResetScreenState();
        if (english_) DBUF[0x16D] = 2;
        if (mode_ >= 0) DBUF[0x100] = static_cast<uint8_t>(mode_);
    }
    void TearDown() override {
        Buttons = 0;
        LCDOn = 0;
    }

    void StartInEnglish() { english_ = true; }
    void StartInMode(int mode) { mode_ = mode; }

    // DBUF from data/scenarios/<name>.txt over the start-up state, with the buttons held and
    // the blink phase the scenario asks for.
    static ::testing::AssertionResult LoadScenario(const std::string& name) {
        ResetScreenState();
        devkit::HostState hs;
        std::string err;
        const std::string path = OPDISPLAY_SOURCE_DIR "/data/scenarios/" + name + ".txt";
        if (!devkit::load(path, DBUF, &hs, &err))
            return ::testing::AssertionFailure() << path << ": " << err;
        if (hs.buttons >= 0) Buttons = static_cast<uint8_t>(hs.buttons & 15);
        if (hs.bflag >= 0) bflag = hs.bflag;
        return ::testing::AssertionSuccess();
    }

    // Each scenario, drawn in one pass as the gallery draws it, must match its golden picture
    // screens-<name>.
    static void ExpectGoldens(std::initializer_list<const char*> names) {
        ASSERT_TRUE(data_ok_) << "texts or logo missing in " << OPDISPLAY_DATA_DIR;
        for (const char* name : names) {
            ASSERT_TRUE(LoadScenario(name)) << name;
            Screen();
            EXPECT_TRUE(MatchesGolden(("screens-" + std::string(name)).c_str())) << name;
        }
    }

    static inline bool texts_ok_ = false;
    static inline bool logo_ok_ = false;
    static inline bool data_ok_ = false;  // texts and logo

  private:
    bool english_ = false;
    int mode_ = -1;
};
#endif
