// ctest-labels: nosan
// End to end: the display records the demo tour from the simulator, SIGUSR1 saves the
// recording, and the recording played back by the simulator into a second display gives the
// same pictures, byte for byte and in the same order, as the first display saved; so does the
// renderer playing the recording by itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "record/format.h"
#include "support/proc.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each picture in got is the one of the same name in want, byte for byte, and nothing else.
void ExpectSamePictures(const fs::path& want, const fs::path& got) {
    const std::vector<std::string> names = Names(want);
    ASSERT_EQ(Names(got), names) << "from " << got;
    for (const std::string& n : names)
        EXPECT_TRUE(Bytes(want / n) == Bytes(got / n)) << n << " differs in " << got;
}

TEST(RecordEndToEnd, TheDemoTourPlayedBackShowsThePicturesTheDisplayShowed) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("rec-e2e-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string tour = OPDISPLAY_SOURCE_DIR "/data/scenarios/tour-demo.txt";
    const std::string data = OPDISPLAY_DATA_DIR;

    // 1. The display on the demo tour. Its first 24 s hold the logo, the start screen and the
    // three states of the general screen; the recording is asked for in the middle of those.
    std::string recording;
    {
        Child sim(Bin("opdisplay-sim"), {"--pty", "--tour", tour});
        const std::string pty = sim.FirstLine();
        ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
        Child disp(Bin("opdisplay"), {"--headless", "--controller", pty, "--data-dir", data,
                                      "--shots", (dir / "first").string(), "--record-dir",
                                      (dir / "rec").string(), "--run-for", "60"});
        std::this_thread::sleep_for(std::chrono::seconds(17));
        ASSERT_EQ(kill(disp.pid(), SIGUSR1), 0);
        for (int i = 0; i < 100 && recording.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (fs::exists(dir / "rec"))
                for (const std::string& n : Names(dir / "rec"))
                    if (n.size() > 13 && n.substr(n.size() - 13) == "-signal.oprec")
                        recording = (dir / "rec" / n).string();
        }
        const Child::Result r = disp.Stop();
        ASSERT_FALSE(recording.empty()) << r.err;
        EXPECT_NE(r.err.find("recording saved as " + recording + " (signal"), std::string::npos)
            << r.err;
    }
    const std::vector<std::string> first = Names(dir / "first");
    ASSERT_GE(first.size(), 3u);
    EXPECT_NE(first.back().find("-ScrJ1.png"), std::string::npos)
        << ::testing::PrintToString(first);

    // 2. The recording played by the simulator into a second display.
    {
        Child sim(Bin("opdisplay-sim"), {"--pty", "--replay", recording, "--wait-for-display"});
        const std::string pty = sim.FirstLine();
        ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
        const Child::Result r =
            Child(Bin("opdisplay"),
                  {"--headless", "--controller", pty, "--data-dir", data, "--shots",
                   (dir / "second").string(), "--record-minutes", "0", "--run-for", "19.5"})
                .Wait();
        EXPECT_EQ(r.status, 0) << r.err;
        const Child::Result s = sim.Stop();
        EXPECT_NE(s.out.find("replay 0."), std::string::npos) << s.out;
        EXPECT_NE(s.out.find("link up"), std::string::npos) << s.out;
        EXPECT_NE(s.out.find("replay: end of the recording"), std::string::npos) << s.out;
    }
    ExpectSamePictures(dir / "first", dir / "second");

    // 3. The renderer plays it by itself to the same pictures, and lists the same screens.
    Child::Result r = Child(Bin("opdisplay-render"), {"--data-dir", data, "--recording", recording,
                                                      "--shots", (dir / "third").string()})
                          .Wait();
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectSamePictures(dir / "first", dir / "third");
    r = Child(Bin("opdisplay-render"), {"--data-dir", data, "--recording", recording, "--list"})
            .Wait();
    EXPECT_EQ(r.status, 0) << r.err;
    size_t at = 0;
    for (const std::string& n : first) {
        const std::string screen = n.substr(4, n.size() - 8);
        at = r.out.find("screen " + screen, at);
        EXPECT_NE(at, std::string::npos) << screen << " missing in\n" << r.out;
        if (at == std::string::npos) break;
    }
    EXPECT_NE(r.out.find("link up"), std::string::npos) << r.out;
    r = Child(Bin("opdisplay-render"), {"--data-dir", data, "--recording", recording, "--at", "12",
                                        "-o", (dir / "at12.png").string(), "--scale", "2"})
            .Wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "at12.png"));
    fs::remove_all(dir);
}

// A recording of a million frame records (16 MB) is played in the memory of a small one: the
// tools read it record by record. Whole, it took the simulator 1.1 GB, and 80 MB ended it.
TEST(RecordEndToEnd, AMillionRecordsArePlayedInTheMemoryOfAFew) {
    const std::string path = ::testing::TempDir() + "/rec-million-" + std::to_string(getpid());
    {
        std::vector<uint8_t> bytes(rec::kHeaderSize);
        rec::put_header(rec::Header{}, bytes.data());
        rec::State st;
        st.had_frame = 1;
        rec::put_state(&bytes, 0, st);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (uint64_t i = 1; i <= 1000000; ++i) {
            rec::put_record(&bytes, rec::Type::Frame, i * 1000000, nullptr, 0);
            if (bytes.size() > (1u << 20) || i == 1000000) {
                out.write(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<long>(bytes.size()));
                bytes.clear();
            }
        }
    }
    ASSERT_GT(fs::file_size(path), 16000000u);
    const fs::path png =
        fs::path(::testing::TempDir()) / ("rec-million-" + std::to_string(getpid()) + ".png");
    struct Case {
        const char* prog;
        std::vector<std::string> args;
    } cases[] = {
        {"opdisplay-sim", {"--pty", "--replay", path, "--run-for", "1"}},
        {"opdisplay-render",
         {"--data-dir", OPDISPLAY_DATA_DIR, "--recording", path, "--at", "0", "-o", png.string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prog);
        const Child::Result r = Child(Bin(c.prog), c.args).Wait();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_LT(r.max_rss_kb, 100 * 1024) << "KB at the most";
    }
    EXPECT_TRUE(fs::exists(png));
    fs::remove(png);
    std::remove(path.c_str());
}

}  // namespace
