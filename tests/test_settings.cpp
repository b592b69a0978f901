// The settings file: named keys into the display's options, and what the display does with a
// file that is wrong (one line naming the file, the line and the key, exit status 2).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "support/bytes.h"
#include "support/proc.h"

namespace {

// Keeps the order of r.args, so the vector comparisons below check the order of the options as
// well as their text. Only the arg member is taken; whatever else a settings::Arg carries is not
// compared here.
std::vector<std::string> Args(const settings::Read& r) {
    std::vector<std::string> out;
    for (const settings::Arg& a : r.args) out.push_back(a.arg);
    return out;
}

// A key with a value becomes one word, --option=value, so a value with blanks stays a single
// argument: "/etc/my \"texts\"" arrives as --data-dir=/etc/my "texts" with its inner quotes kept.
// Blanks around the name, the equals sign and the value are dropped, and so is a carriage return
// before the line end. A value that asks for the default, such as OPDISPLAY_TOUCH=yes or
// OPDISPLAY_MODE=keyboard, adds no option at all.
TEST(SettingsFile, EachKeyBecomesItsOption) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"", {}},
        {"# only comments\n\n   # and blanks\n", {}},
        {"OPDISPLAY_CONTROLLER=/dev/opdisplay-controller\n",
         {"--controller=/dev/opdisplay-controller"}},
        {"OPDISPLAY_IDLE_GAP_US=20000\nOPDISPLAY_LOG=/var/log/opdisplay/display.log\n",
         {"--idle-gap-us=20000", "--log=/var/log/opdisplay/display.log"}},
        {"OPDISPLAY_SERVE=\"127.0.0.1:8080\"\nOPDISPLAY_SERVE_TOKEN_FILE='/etc/opdisplay/t'\n",
         {"--serve=127.0.0.1:8080", "--serve-token-file=/etc/opdisplay/t"}},
        {"OPDISPLAY_DATA=\"/etc/my \\\"texts\\\"\"\n", {"--data-dir=/etc/my \"texts\""}},
        {"  OPDISPLAY_LOG_MAX_KB = 512  \r\n", {"--log-max-kb=512"}},
        {"OPDISPLAY_TOUCH=no\n", {"--no-touch"}},
        {"OPDISPLAY_TOUCH=yes\n", {}},
        {"OPDISPLAY_MODE=panel\n", {"-p"}},
        {"OPDISPLAY_MODE=-p\n", {"-p"}},
        {"OPDISPLAY_MODE=keyboard\n", {}},
        // An empty value keeps the default, as the unit's old OPDISPLAY_MODE= did.
        {"OPDISPLAY_MODE=\nOPDISPLAY_LOG=\"\"\n", {}},
        {"OPDISPLAY_SHOTS=/var/lib/opdisplay/shots\n", {"--shots=/var/lib/opdisplay/shots"}},
        {"OPDISPLAY_MQTT=mqtts://broker:8883\nOPDISPLAY_MQTT_CA=/etc/opdisplay/ca.pem\n"
         "OPDISPLAY_MQTT_AUTH_FILE=/etc/opdisplay/mqtt\nOPDISPLAY_MACHINE_NAME=hall1-m7\n",
         {"--mqtt=mqtts://broker:8883", "--mqtt-ca=/etc/opdisplay/ca.pem",
          "--mqtt-auth-file=/etc/opdisplay/mqtt", "--machine-name=hall1-m7"}},
        {"OPDISPLAY_RECORD_DIR=/var/lib/opdisplay/rec\nOPDISPLAY_RECORD_MINUTES=5\n"
         "OPDISPLAY_RECORD_KEEP=8\n",
         {"--record-dir=/var/lib/opdisplay/rec", "--record-minutes=5", "--record-keep=8"}},
        // The older form: the options as words.
        {"OPDISPLAY_OPTIONS=--idle-gap-us 20000 --no-touch\n",
         {"--idle-gap-us", "20000", "--no-touch"}},
        // Each line of it, as the guide once had one per step (systemd kept only the last).
        {"OPDISPLAY_OPTIONS=--no-touch\nOPDISPLAY_OPTIONS=--serve 127.0.0.1:8080\n",
         {"--no-touch", "--serve", "127.0.0.1:8080"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The second argument is the name that stands for the file in messages; the text itself
        // comes from memory, so no file is needed.
        const settings::Read r = settings::read_text(c.text, "f");
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(Args(r), c.args);
    }
}

TEST(SettingsFile, AWrongLineIsNamedWithItsNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"# x\nOPDISPLAY_IDLE_GAP=20000\n",
         "f line 2: OPDISPLAY_IDLE_GAP is not a setting of the display (see opdisplay(1))"},
        {"SDL_RENDER_DRIVER=opengles2\n",
         "f line 1: SDL_RENDER_DRIVER is not a setting of the display (the service's environment "
         "belongs in a drop-in: systemctl edit opdisplay)"},
        {"OPDISPLAY_LOG=/a\nOPDISPLAY_SERVE=x\nOPDISPLAY_LOG=/b\n",
         "f line 3: OPDISPLAY_LOG is set on line 1 already (only one line per setting)"},
        {"--serve 127.0.0.1:8080\n",
         "f line 1 is not NAME=value (its text is not shown; see opdisplay(1))"},
        {"=5\n", "f line 1 is not NAME=value (its text is not shown; see opdisplay(1))"},
        {"OPDISPLAY_LOG=\"/var/log/x\n", "f line 1: OPDISPLAY_LOG has a quote that is not closed"},
        {"OPDISPLAY_LOG=\"/a\" b\n", "f line 1: OPDISPLAY_LOG has text after its closing quote"},
        {"OPDISPLAY_TOUCH=maybe\n", "f line 1: OPDISPLAY_TOUCH=maybe needs yes or no"},
        {"OPDISPLAY_MODE=-x\n", "f line 1: OPDISPLAY_MODE=-x needs keyboard or panel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const settings::Read r = settings::read_text(c.text, "f");
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.args.empty());
    }
}

// A file that was never meant to be a settings file (a link to /etc/shadow, a binary, a key
// file) is refused without a word of what it holds; a value with a NUL or a control character
// in it is refused, not cut short at it; a value has a bound.
TEST(SettingsFile, NoErrorShowsTheFilesTextAndNoValueIsCutShort) {
    const std::string kNot = " is not NAME=value (its text is not shown; see opdisplay(1))";
    const std::string long_value = "OPDISPLAY_LOG=/" + std::string(settings::kMaxValueBytes, 'x');
    struct Case {
        std::string text;
        std::string error;
        const char* hidden;  // what the error must not show
    } cases[] = {
        {"root:*:20228:0:99999:7:::\n", "f line 1" + kNot, "20228"},
        {Bytes("# a comment\n\x7F"
               "ELF\x02\x01\x01\x00\x00\x00\x00\n"),
         "f line 2" + kNot, "ELF"},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\n", "f line 1" + kNot, "OPENSSH"},
        {"password: hunter2 = yes\n", "f line 1" + kNot, "hunter2"},
        {"AWS SECRET=abc\n", "f line 1" + kNot, "SECRET"},
        {Bytes("OPDISPLAY_IDLE_GAP_US=20\0"
               "000\n"),
         "f line 1: OPDISPLAY_IDLE_GAP_US's value holds a NUL byte (its text is not shown)", "000"},
        {Bytes("OPDISPLAY_LOG=\"/var/log/a\0/etc/passwd\"\n"),
         "f line 1: OPDISPLAY_LOG's value holds a NUL byte (its text is not shown)", "passwd"},
        {"OPDISPLAY_LOG=/var/log/a\x1B[2J\n",
         "f line 1: OPDISPLAY_LOG's value holds a control character (its text is not shown)",
         "[2J"},
        {"OPDISPLAY_OPTIONS=--no-touch\r--stats\n",
         "f line 1: OPDISPLAY_OPTIONS's value holds a control character (its text is not shown)",
         "stats"},
        {long_value + "\n", "f line 1: OPDISPLAY_LOG's value is longer than 4096 bytes", "xxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text.substr(0, 60)));
        const settings::Read r = settings::read_text(c.text, "f");
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.error.find(c.hidden), std::string::npos) << r.error;
        EXPECT_TRUE(r.args.empty());
    }
    // The longest value is taken.
    const std::string longest = "OPDISPLAY_LOG=/" + std::string(settings::kMaxValueBytes - 1, 'x');
    EXPECT_EQ(settings::read_text(longest, "f").error, "");
}

// Ties the key table to the real program: the options are looked up in the --help output of the
// built display, so an option renamed on one side only fails here.
TEST(SettingsFile, EveryKeyIsNamedOnceAndItsOptionIsTheDisplays) {
    const Child::Result help = Child(Bin("opdisplay"), {"--help"}).Wait();
    ASSERT_EQ(help.status, 0);
    for (size_t i = 0; i < std::size(settings::kSettingKeys); ++i) {
        const settings::Key& k = settings::kSettingKeys[i];
        SCOPED_TRACE(k.name);
        EXPECT_EQ(std::string(k.name).rfind("OPDISPLAY_", 0), 0u);
        // Comparing with the earlier entries only is enough to meet each pair once.
        for (size_t j = 0; j < i; ++j) {
            EXPECT_STRNE(k.name, settings::kSettingKeys[j].name);
        }
        // A key with an empty option string is passed over, since the search would then be for
        // three blanks and prove nothing.
        if (*k.option) {
            // The blanks on both sides keep a longer option from standing in for a shorter one:
            // --log is not found in --log-max-kb.
            EXPECT_NE(help.out.find(std::string("  ") + k.option + " "), std::string::npos);
        }
    }
}

// ---- the display with a settings file ---------------------------------------------------------

std::string Write(const std::string& name, const std::string& text) {
    // The process id keeps test processes that run side by side apart. Within one process the same
    // name gives the same path, so a later call overwrites the earlier text.
    const std::string path =
        ::testing::TempDir() + "/settings-" + std::to_string(getpid()) + "-" + name;
    // The unnamed stream is closed at the end of this statement, so the text is on disk before a
    // display is started on it.
    std::ofstream(path) << text;
    return path;
}

// With good settings the display ends by itself after 0.2 s, so Wait returns without a signal
// being sent. The words in more come after the fixed ones, as further command-line options.
Child::Result Display(const std::string& settings, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--settings",        settings,           "--headless",
                                     "--data-dir",        OPDISPLAY_DATA_DIR, "--controller",
                                     "/nonexistent/port", "--run-for",        "0.2"};
    args.insert(args.end(), more.begin(), more.end());
    return Child(Bin("opdisplay"), args, {"JOURNAL_STREAM"}).Wait();
}

TEST(SettingsRun, ABadValueIsOneLineAndExitStatusTwo) {
    struct Case {
        const char* text;
        const char* line;
    };
    // FILE stands for the path, which is known only at run time. A null line means that the
    // wording is left open and just the general checks apply: status 2, one line, the file named.
    const Case cases[] = {
        {"OPDISPLAY_IDLE_GAP_US=abc\n",
         "opdisplay: FILE line 1: OPDISPLAY_IDLE_GAP_US=abc: --idle-gap-us needs microseconds "
         "(1..10000000) (see opdisplay(1))\n"},
        {"\nOPDISPLAY_LOG_MAX_KB=0\n",
         "opdisplay: FILE line 2: OPDISPLAY_LOG_MAX_KB=0: --log-max-kb needs a whole number of KB "
         "(1..1048576) (see opdisplay(1))\n"},
        {"OPDISPLAY_SERVE=nowhere\n", nullptr},
        {"OPDISPLAY_TYPO=1\n",
         "opdisplay: FILE line 1: OPDISPLAY_TYPO is not a setting of the display (see "
         "opdisplay(1))\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = Write("bad.conf", c.text);
        const Child::Result r = Display(file);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(file + " line "), std::string::npos) << r.err;
        if (c.line) {
            std::string want = c.line;
            // Each expected line that is not null must contain FILE, or replace would throw
            // std::out_of_range on npos.
            want.replace(want.find("FILE"), 4, file);
            EXPECT_EQ(r.err, want);
        }
        EXPECT_EQ(r.out, "");
    }
}

TEST(SettingsRun, TheKeysTakeEffectAndTheCommandLineWins) {
    const std::string log = ::testing::TempDir() + "/settings-" + std::to_string(getpid()) + ".log";
    // Clears a log left by an earlier run, so that the exit line found below was written by this
    // one.
    std::remove(log.c_str());
    const std::string file = Write("ok.conf",
                                   "# a machine's settings\nOPDISPLAY_MODE=panel\n"
                                   "OPDISPLAY_LOG=\"" +
                                       log + "\"\nOPDISPLAY_LOG_MAX_KB=64\n");
    const Child::Result r = Display(file, {"--log-max-kb", "128"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("buttons from the operator panel"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("log file " + log + ", rotated at 128 KB"), std::string::npos) << r.err;
    // The display has exited by now, so its last line can be expected in the log.
    std::ifstream in(log);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("exit 0: --run-for 0.2 s over"), std::string::npos) << written;
    std::remove(log.c_str());
}

TEST(SettingsRun, TheOlderFormIsReadAndSaidOnce) {
    const std::string file =
        Write("old.conf", "OPDISPLAY_MODE=\nOPDISPLAY_OPTIONS=--idle-gap-us 20000 --no-touch\n");
    const Child::Result r = Display(file);
    EXPECT_EQ(r.status, 0) << r.err;
    size_t n = 0;
    for (size_t at = r.err.find("holds options in the older form"); at != std::string::npos;
         at = r.err.find("holds options in the older form", at + 1))
        ++n;
    // Once for the setting, not once per word: the line holds three words.
    EXPECT_EQ(n, 1u) << r.err;
    // A bad word of the older form is named by the key that held it.
    const Child::Result bad = Display(Write("old-bad.conf", "OPDISPLAY_OPTIONS=--idle-gap-us x\n"));
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("line 1: OPDISPLAY_OPTIONS: --idle-gap-us needs"), std::string::npos)
        << bad.err;
}

// The words of the older form are options of the display, each taking its value from its own
// line: a last word that wants a value does not take the command line's first argument, and a
// word the display does not know is a usage error there (on the command line it is passed over,
// as it always was).
TEST(SettingsRun, TheOlderFormsWordsAreOptionsThatTakeTheirValuesFromTheirLine) {
    struct Case {
        std::string text;
        int status;
        const char* says;  // part of the one line on stderr (status 2)
    } cases[] = {
        {"OPDISPLAY_OPTIONS=--log\n", 2, "line 1: OPDISPLAY_OPTIONS: --log needs a value"},
        {"OPDISPLAY_OPTIONS=--no-touch --idle-gap-us\nOPDISPLAY_OPTIONS=20000\n", 2,
         "line 1: OPDISPLAY_OPTIONS: --idle-gap-us needs a value"},
        {"OPDISPLAY_OPTIONS=--bogus\n", 2,
         "line 1: OPDISPLAY_OPTIONS: --bogus is not an option of the display"},
        {"OPDISPLAY_OPTIONS=--no-touch stray\n", 2,
         "line 1: OPDISPLAY_OPTIONS: stray is not an option of the display"},
        {"OPDISPLAY_OPTIONS=--no-touch " + std::string(100, 'w') + "\n", 2,
         "OPDISPLAY_OPTIONS: wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww... is not an option"},
        {"OPDISPLAY_OPTIONS=--idle-gap-us 20000 -p --log=/dev/null\n", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = Write("words.conf", c.text);
        std::remove("--settings");
        const Child::Result r = Display(file);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        // The command line's --settings was never taken for a value.
        EXPECT_EQ(access("--settings", F_OK), -1);
    }
    // On the command line an unknown word is passed over with a warning, as it always was.
    const Child::Result r = Display(Write("none.conf", ""), {"--bogus", "stray"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ignoring the unknown option --bogus"), std::string::npos) << r.err;
}

// Unlike a file with a wrong line, which ends the display with status 2, an absent one lets it run
// its 0.2 s and exit with 0.
TEST(SettingsRun, AMissingFileIsNoSettingsAtAll) {
    const Child::Result r = Display("/nonexistent/opdisplay.conf");
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
