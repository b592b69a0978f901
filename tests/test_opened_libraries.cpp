// The display opens libmicrohttpd (the remote view) and libmosquitto (the MQTT publisher) only
// when their options ask for them: started without --serve and --mqtt, the running display has
// neither mapped, nor what they bring (gnutls, OpenSSL); with one of the options it has that
// library and not the other. A library that cannot be opened is a usage error with one line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fleet/mqtt_lib.h"
#include "remote/serve_lib.h"
#include "support/loopback.h"
#include "support/proc.h"

namespace {

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "/opened-" + std::to_string(getpid()) + "-" + name;
}

// The files a process has mapped, one a line ("/usr/lib/.../libSDL2-2.0.so.0.2600.5").
std::string MappedFiles(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line, files;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos) files += line.substr(slash) + "\n";
    }
    return files;
}

// The display runs without its controller (the line is not there: the link is lost), as the
// remote view's tests run it; what it loads does not depend on the line.
TEST(ServeAndMqttLibraries, EachIsMappedOnlyWhenItsOptionAsksForIt) {
    const std::string line = "/nonexistent/opdisplay-test-line";
    const std::vector<std::string> http = {"libmicrohttpd.so", "libgnutls.so"};
    const std::vector<std::string> mqtt = {"libmosquitto.so", "libssl.so", "libcrypto.so"};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> mapped, not_mapped;
    } cases[] = {
        {"neither option", {}, {}, {http[0], http[1], mqtt[0], mqtt[1], mqtt[2]}},
        {"--serve", {"--serve", "127.0.0.1:" + std::to_string(FreePort())}, {http[0]}, mqtt},
        // No broker on that port: the publisher runs and tries again later.
        {"--mqtt",
         {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(FreePort()), "--machine-name", "m1"},
         {mqtt[0]},
         http},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shots = Temp("shots-" + std::to_string(++n));
        std::filesystem::remove_all(shots);
        std::vector<std::string> a = {"--headless",   "--data-dir", OPDISPLAY_DATA_DIR,
                                      "--controller", line,         "--shots",
                                      shots,          "--run-for",  "60"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        Child display(Bin("opdisplay"), a);
        // Its first picture saved: the options taken, the main loop running.
        ASSERT_TRUE(AwaitFirstShot(shots)) << display.Err();
        const std::string files = MappedFiles(display.pid());
        ASSERT_NE(files.find("libSDL2"), std::string::npos) << files;
        for (const std::string& lib : c.mapped)
            EXPECT_NE(files.find(lib), std::string::npos) << lib;
        for (const std::string& lib : c.not_mapped)
            EXPECT_EQ(files.find(lib), std::string::npos) << lib << " in\n" << files;
        const Child::Result r = display.Stop();
        EXPECT_EQ(r.status, 0) << r.err;
        std::filesystem::remove_all(shots);
    }
}

// The loader's usual search finds a file of the library's name that is no library (an empty
// one, first in LD_LIBRARY_PATH): the display ends as after a bad option, saying which option
// needs which library and why in one line, before anything is shown.
TEST(ServeAndMqttLibraries, ALibraryThatCannotBeOpenedIsAUsageErrorWithOneLine) {
    const std::string dir = Temp("libs");
    std::filesystem::create_directories(dir);
    struct Case {
        std::vector<std::string> args;
        std::string option, soname;
    } cases[] = {
        {{"--serve", "127.0.0.1:" + std::to_string(FreePort())}, "--serve", remote::kMhdSoname},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--machine-name", "m1"},
         "--mqtt",
         fleet::kMosquittoSoname},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const std::string fake = dir + "/" + c.soname;
        std::ofstream{fake};
        std::vector<std::string> a = {"--headless", "--data-dir", OPDISPLAY_DATA_DIR, "--run-for",
                                      "5"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        const Child::Result r = Child(Bin("opdisplay"), a, {"LD_LIBRARY_PATH=" + dir}).Wait();
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("opdisplay: " + c.option + " needs " + c.soname + ": ", 0), 0u)
            << r.err;
        EXPECT_NE(r.err.find(fake), std::string::npos) << r.err;
        std::filesystem::remove(fake);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
