// opdisplay-support: one archive with the settings, the adapters with their latency timers, the
// newest screenshots and recordings of a made-up machine (OPDISPLAY_SUPPORT_ROOT), and never
// the remote view's token.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/log_text.h"
#include "support/proc.h"

namespace fs = std::filesystem;

namespace {

// Builds a made-up root file system, runs the support script on it, unpacks the archive it writes
// and checks what is inside. Put gives each file a chosen age, because the pictures and recordings
// expected in the bundle are picked by age. The first line the script prints is the path of the
// archive, which tar then unpacks into a directory of its own. The second test gives the script
// wrong arguments and looks only at the exit status.
const std::string kScript = std::string(OPDISPLAY_SOURCE_DIR) + "/tools/support/opdisplay-support";

// The temporary stream closes at the end of its statement, so the text is written before the time
// is set. A write after that would make the file look new again.
void Put(const fs::path& p, const std::string& text, int minutes_ago) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(minutes_ago));
}

// The tool on the made-up machine at root, writing its archive into out.
Child::Result RunSupport(const fs::path& root, const fs::path& out) {
    return Child(kScript, {out.string()},
                 {"OPDISPLAY_SUPPORT_ROOT=" + root.string(), "OPDISPLAY_RECORD_DIR"})
        .Wait();
}

TEST(SupportBundle, HoldsTheSettingsAdaptersAndTheNewestPicturesAndRecordings) {
    const fs::path top = fs::path(::testing::TempDir()) / ("support-" + std::to_string(getpid()));
    fs::remove_all(top);
    const fs::path root = top / "root", out = top / "out";
    fs::create_directories(out);
    Put(root / "etc/default/opdisplay",
        "OPDISPLAY_CONTROLLER=/dev/opdisplay-controller\n"
        "OPDISPLAY_SERVE_TOKEN_FILE=/etc/opdisplay/serve-token\n"
        "OPDISPLAY_RECORD_DIR=\"/var/lib/opdisplay/recordings\"\n"
        "#OPDISPLAY_SERVE_TOKEN=s3cr3t-token\n",
        0);
    Put(root / "etc/opdisplay/serve-token", "s3cr3t-token\n", 0);
    for (int i = 0; i < 7; ++i)
        Put(root / "var/lib/opdisplay" / ("shot-" + std::to_string(i) + ".png"), "png", 10 - i);
    for (int i = 0; i < 4; ++i)
        Put(root / "var/lib/opdisplay/recordings" / ("run-" + std::to_string(i) + ".oprec"), "rec",
            10 - i);
    Put(root / "dev/ttyUSB0", "", 0);
    fs::create_directories(root / "dev/serial/by-id");
    fs::create_symlink("../../ttyUSB0",
                       root / "dev/serial/by-id/usb-FTDI_FT232R_A10K1234-if00-port0");
    Put(root / "sys/class/tty/ttyUSB0/device/latency_timer", "16\n", 0);

    const Child::Result r = RunSupport(root, out);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string archive = Lines(r.out).at(0);
    EXPECT_EQ(fs::path(archive).parent_path(), out);
    ASSERT_TRUE(fs::exists(archive)) << r.out;

    const fs::path x = top / "x";
    fs::create_directories(x);
    ASSERT_EQ(Child("/bin/tar", {"-C", x.string(), "-xzf", archive}).Wait().status, 0);
    std::vector<fs::path> dirs;
    for (const auto& e : fs::directory_iterator(x)) dirs.push_back(e.path());
    ASSERT_EQ(dirs.size(), 1u);
    const fs::path b = dirs[0];
    EXPECT_EQ(b.filename().string().rfind("opdisplay-support-", 0), 0u);
    for (const char* f : {"journal.txt", "service.txt", "settings.txt", "versions.txt",
                          "adapters.txt", "video.txt"})
        EXPECT_TRUE(fs::exists(b / f)) << f;

    const std::string settings = Slurp((b / "settings.txt").string());
    EXPECT_NE(settings.find("OPDISPLAY_CONTROLLER=/dev/opdisplay-controller"), std::string::npos);
    const std::string adapters = Slurp((b / "adapters.txt").string());
    EXPECT_NE(
        adapters.find("/dev/serial/by-id/usb-FTDI_FT232R_A10K1234-if00-port0 -> /dev/ttyUSB0"),
        std::string::npos)
        << adapters;
    EXPECT_NE(adapters.find("latency_timer 16 ms"), std::string::npos) << adapters;

    auto names = [](const fs::path& d) {
        std::vector<std::string> n;
        if (fs::exists(d))
            for (const auto& e : fs::directory_iterator(d))
                n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    };
    EXPECT_EQ(names(b / "screenshots"),
              (std::vector<std::string>{"shot-2.png", "shot-3.png", "shot-4.png", "shot-5.png",
                                        "shot-6.png"}));
    EXPECT_EQ(names(b / "recordings"),
              (std::vector<std::string>{"run-1.oprec", "run-2.oprec", "run-3.oprec"}));

    // The token, whether in its file or written into a settings line, is nowhere in the bundle.
    for (const auto& e : fs::recursive_directory_iterator(b)) {
        if (e.is_regular_file()) {
            EXPECT_EQ(Slurp(e.path().string()).find("s3cr3t-token"), std::string::npos) << e.path();
        }
    }
    fs::remove_all(top);
}

// The token stays out of the bundle however its line is written: quoted, spaced, exported, in a
// unit's Environment=, and so does any other secret key's value; a token file's name is kept.
TEST(SupportBundle, NoSecretIsCopiedWhateverTheQuotingOrSpacing) {
    const fs::path top =
        fs::path(::testing::TempDir()) / ("support-redact-" + std::to_string(getpid()));
    fs::remove_all(top);
    const fs::path root = top / "root", out = top / "out";
    fs::create_directories(out);
    struct Case {
        std::string line;
        std::string secret;  // nowhere in the bundle
    } cases[] = {
        {"OPDISPLAY_SERVE_TOKEN=plain-0123456789abcdef", "plain-0123456789abcdef"},
        {"OPDISPLAY_SERVE_TOKEN=\"double quoted 0123456789\"", "double quoted 0123456789"},
        {"OPDISPLAY_SERVE_TOKEN='single-quoted-0123456789'", "single-quoted-0123456789"},
        {"OPDISPLAY_SERVE_TOKEN = spaced-0123456789abcdef", "spaced-0123456789abcdef"},
        {"  OPDISPLAY_SERVE_TOKEN\t=\t\"tabbed-0123456789\"  ", "tabbed-0123456789"},
        {"export OPDISPLAY_SERVE_TOKEN=exported-0123456789", "exported-0123456789"},
        {"#OPDISPLAY_SERVE_TOKEN=commented-0123456789", "commented-0123456789"},
        {"Environment=\"OPDISPLAY_SERVE_TOKEN=in-a-unit-0123456789\" \"SDL_X=1\"",
         "in-a-unit-0123456789"},
        {"OPDISPLAY_MQTT_PASSWORD=mqtt-pass-0123456789", "mqtt-pass-0123456789"},
        {"opdisplay_serve_token=lower-case-0123456789", "lower-case-0123456789"},
        {"A_SECRET=\"a secret 0123456789\"", "a secret 0123456789"},
    };
    std::string settings = "OPDISPLAY_SERVE_TOKEN_FILE=/etc/opdisplay/serve-token\n";
    for (const Case& c : cases) settings += c.line + "\n";
    Put(root / "etc/default/opdisplay", settings, 0);
    const Child::Result r = RunSupport(root, out);
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path x = top / "x";
    fs::create_directories(x);
    ASSERT_EQ(Child("/bin/tar", {"-C", x.string(), "-xzf", Lines(r.out).at(0)}).Wait().status, 0);
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(x))
        if (e.is_regular_file()) all += Slurp(e.path().string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(all.find(c.secret), std::string::npos);
    }
    EXPECT_NE(all.find("OPDISPLAY_SERVE_TOKEN_FILE=/etc/opdisplay/serve-token"), std::string::npos)
        << all;
    EXPECT_NE(all.find("OPDISPLAY_SERVE_TOKEN=(removed)"), std::string::npos) << all;
    fs::remove_all(top);
}

// A service with the recorder's default directory, its state directory: the newest recordings
// go in, and a save that a power cut left unfinished.
TEST(SupportBundle, WithoutARecordDirectoryTheServicesRecordingsGoIn) {
    const fs::path top =
        fs::path(::testing::TempDir()) / ("support-default-" + std::to_string(getpid()));
    fs::remove_all(top);
    const fs::path root = top / "root", out = top / "out", x = top / "x";
    fs::create_directories(out);
    fs::create_directories(x);
    Put(root / "etc/default/opdisplay", "OPDISPLAY_CONTROLLER=/dev/opdisplay-controller\n", 0);
    const fs::path state = root / "var/lib/opdisplay";
    for (int i = 0; i < 4; ++i)
        Put(state / ("2025031" + std::to_string(i) + "-060000-error.oprec"), "rec", 10 - i);
    Put(state / "20250314-070000-signal.oprec.part", "rec", 1);
    const Child::Result r = RunSupport(root, out);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Child("/bin/tar", {"-C", x.string(), "-xzf", Lines(r.out).at(0)}).Wait().status, 0);
    std::vector<std::string> got;
    for (const auto& b : fs::directory_iterator(x))
        if (fs::exists(b.path() / "recordings"))
            for (const auto& e : fs::directory_iterator(b.path() / "recordings"))
                got.push_back(e.path().filename().string());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{
                       "20250311-060000-error.oprec", "20250312-060000-error.oprec",
                       "20250313-060000-error.oprec", "20250314-070000-signal.oprec.part"}));
    fs::remove_all(top);
}

TEST(SupportBundle, AUsageErrorIsStatusTwo) {
    EXPECT_EQ(Child(kScript, {"--bogus"}).Wait().status, 2);
    EXPECT_EQ(Child(kScript, {"/nonexistent/dir"}).Wait().status, 2);
    EXPECT_EQ(Child(kScript, {"a", "b"}).Wait().status, 2);
}

}  // namespace
