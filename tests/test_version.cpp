// What a build says it is: every program's --version line (the version of packaging/changelog's
// top entry and the git commit of the source), the display's start line in the message log, and
// the build step that writes them for a source with and without a git checkout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "cli/version.h"
#include "support/proc.h"

namespace fs = std::filesystem;

namespace {

// The version of the changelog's top entry, read here apart from the build's own reading.
std::string ChangelogVersion() {
    std::ifstream f(OPDISPLAY_SOURCE_DIR "/packaging/changelog");
    std::string first;
    std::getline(f, first);
    std::smatch m;
    if (!std::regex_search(first, m, std::regex(R"(^opdisplay \(([^)]+)\) )"))) return "";
    return m[1];
}

// The output of a shell command, its last newline removed; "" when it failed.
std::string Shell(const std::string& cmd) {
    const std::string out = ::testing::TempDir() + "/version-shell-" + std::to_string(getpid());
    const int rc = std::system((cmd + " >" + out + " 2>/dev/null").c_str());
    std::string text = Slurp(out);
    std::remove(out.c_str());
    if (rc != 0) return "";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The commit the source is at, as the build names it (12 hex digits and "+changes" when tracked
// files differ from it), or "" without a git checkout.
std::string SourceCommit() {
    const std::string src = OPDISPLAY_SOURCE_DIR;
    if (!fs::exists(src + "/.git")) return "";
    std::string head = Shell("GIT_OPTIONAL_LOCKS=0 git -C '" + src + "' rev-parse --short=12 HEAD");
    if (head.empty()) return "";
    if (!Shell("GIT_OPTIONAL_LOCKS=0 git -C '" + src + "' status --porcelain -uno").empty())
        head += "+changes";
    return head;
}

TEST(Version, EveryProgramSaysItsNameTheChangelogsVersionAndTheCommitOnOneLine) {
    const std::string version = ChangelogVersion();
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(cli::kVersion, version);
    const std::string commit = SourceCommit();
    const std::string tail = commit.empty() ? " (no commit)" : " (commit " + commit + ")";
    for (const char* program : {"opdisplay", "opdisplay-sim", "opdisplay-render", "opdisplay-texts",
                                "opdisplay-logo", "opdisplay-fonts", "opdisplay-support"}) {
        SCOPED_TRACE(program);
        const Child::Result r = Child(Bin(program), {"--version"}).Wait();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(program) + " " + version + tail + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(Version, TheDisplaysStartLineNamesItAsVersionDoes) {
    char line[160];
    cli::version_line(line, sizeof line, "opdisplay");
    const Child::Result r =
        Child(Bin("opdisplay"),
              {"--headless", "--data-dir", OPDISPLAY_DATA_DIR, "--controller", "/nonexistent/ctl",
               "--panel", "/nonexistent/pnl", "--run-for", "0", "--record-minutes", "0"})
            .Wait();
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string quoted = std::regex_replace(line, std::regex(R"([().+])"), R"(\$&)");
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex(R"( start \(pid \d+\) of )" + quoted + ": buttons from the keyboard")))
        << r.err;
}

// The build step that writes the version (cmake/version-write.cmake), run on a copy of the
// support script in a directory of its own.
struct Written {
    std::string cpp, support;
};
Written WriteVersion(const std::string& source_dir, const std::string& commit) {
    const fs::path out = fs::path(::testing::TempDir()) / ("version-" + std::to_string(getpid()));
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string cmd = "cmake -DSOURCE_DIR='" + source_dir + "' -DVERSION=9.8.7 -DCOMMIT='" +
                            commit + "' -DCPP='" + (out / "version.cpp").string() +
                            "' -DSUPPORT_IN='" OPDISPLAY_SOURCE_DIR
                            "/tools/support/opdisplay-support' -DSUPPORT_OUT='" +
                            (out / "support").string() +
                            "' -P '" OPDISPLAY_SOURCE_DIR
                            "/cmake/version-write.cmake' >/dev/null 2>&1";
    Written w;
    if (std::system(cmd.c_str()) != 0) return w;
    w.cpp = Slurp((out / "version.cpp").string());
    w.support = Shell("'" + (out / "support").string() + "' --version");
    fs::remove_all(out);
    return w;
}

TEST(Version, ASourceWithoutGitSaysNoCommitAndAGivenCommitIsTaken) {
    const fs::path tarball =
        fs::path(::testing::TempDir()) / ("tarball-" + std::to_string(getpid()));
    fs::create_directories(tarball);
    const Written none = WriteVersion(tarball.string(), "");
    EXPECT_NE(none.cpp.find("kVersion[] = \"9.8.7\";"), std::string::npos) << none.cpp;
    EXPECT_NE(none.cpp.find("kCommit[] = \"\";"), std::string::npos) << none.cpp;
    EXPECT_EQ(none.support, "opdisplay-support 9.8.7 (no commit)");

    const Written given = WriteVersion(tarball.string(), "0123456789ab");
    EXPECT_NE(given.cpp.find("kCommit[] = \"0123456789ab\";"), std::string::npos) << given.cpp;
    EXPECT_EQ(given.support, "opdisplay-support 9.8.7 (commit 0123456789ab)");
    // Anything else is no commit: it would land in a C++ string and in a shell script.
    EXPECT_EQ(WriteVersion(tarball.string(), "12ab\"; rm -rf /").cpp, "");
    fs::remove_all(tarball);
}

}  // namespace
