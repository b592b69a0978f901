// ctest-labels: tsan
// The remote view's guards on their own, with a clock of the test's: which tokens are weak and
// why, and how wrong tokens lock an address out (ten within a minute, a lock that doubles each
// time again, the right token forgetting the failures, other addresses untouched, IPv6 by its
// /64). The same rules against a running display are in test_serve_guard_e2e.cpp.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "remote/serve_guard.h"

namespace {

TEST(WeakToken, TokensThatRepeatOrRunInStepsAreWeakAndSayWhyWithoutTheToken) {
    struct Case {
        const char* token;
        const char* why;  // part of the reason; null: strong enough
    } cases[] = {
        {"aaaaaaaaaaaaaaaa", "only 1 different character (at least 6)"},
        {"abababababababab", "only 2 different characters"},
        {"11112222333344445", "only 5 different characters"},
        {"passwordpassword", "repeats a part of 8 characters"},
        {"Secret-1Secret-1Secr", "repeats a part of 8 characters"},
        {"xyz123xyz123xyz123", "repeats a part of 6 characters"},
        {"abcdefghijklmnop", "regular pattern of steps"},
        {"0123456789abcdef", "regular pattern of steps"},
        {"zyxwvutsrqponmlk", "regular pattern of steps"},
        {"13579;=?ACEGIKMO", "regular pattern of steps"},
        {"aAbBcCdDeEfFgGhH", "regular pattern of steps"},
        // Strong enough: what the install guide makes, what the tests use, a passphrase.
        {"q7Lk2ZpX9vWm4RtB8nHc5YdJ", nullptr},
        {"s3rvice-Token-0123456789", nullptr},
        {"service-token-0123456789", nullptr},
        {"fuzz-token-0123456789", nullptr},
        {"9f86d081884c7d659a2feaa0c55ad015", nullptr},
        {"correct-horse-battery-staple", nullptr},
        {"Pa55w0rd!Pa55w0rdX", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        const char* why = remote::weak_token(c.token);
        if (!c.why) {
            EXPECT_EQ(why, nullptr) << why;
            continue;
        }
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
        EXPECT_EQ(std::string(why).rfind("--serve token is weak: ", 0), 0u) << why;
        EXPECT_EQ(std::string(why).find(c.token), std::string::npos) << why;
    }
}

sockaddr_storage Addr(const char* text) {
    sockaddr_storage ss{};
    if (std::string(text).find(':') != std::string::npos) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
        a->sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &a->sin6_addr);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&ss);
        a->sin_family = AF_INET;
        inet_pton(AF_INET, text, &a->sin_addr);
    }
    return ss;
}

TEST(TokenGuesses, TenWrongTokensInAMinuteLockTheAddressOutAndNoOther) {
    enum Do { kFail, kPass, kAsk };
    struct Step {
        double at;  // seconds
        const char* from;
        Do what;
        int times;
        unsigned want;  // kFail: the lock begun by the last one; kAsk: seconds locked
    } steps[] = {
        // Nine wrong tokens lock nothing; the tenth locks for a minute.
        {0, "10.0.0.1", kFail, 9, 0},
        {1, "10.0.0.1", kAsk, 1, 0},
        {1, "10.0.0.1", kFail, 1, 60},
        {1, "10.0.0.1", kAsk, 1, 60},
        {30.5, "10.0.0.1", kAsk, 1, 31},
        // Failures while locked count for nothing (the server does not even look at them).
        {31, "10.0.0.1", kFail, 50, 0},
        // Another address is not touched.
        {31, "10.0.0.2", kAsk, 1, 0},
        {31, "10.0.0.2", kFail, 9, 0},
        {31, "10.0.0.2", kAsk, 1, 0},
        // After the lock the address may try again; the next lock is twice as long.
        {61, "10.0.0.1", kAsk, 1, 0},
        {62, "10.0.0.1", kFail, 10, 120},
        {62, "10.0.0.1", kAsk, 1, 120},
        {182, "10.0.0.1", kFail, 10, 240},
        // Failures spread thinner than ten a minute lock nothing.
        {100, "10.0.0.3", kFail, 5, 0},
        {170, "10.0.0.3", kFail, 5, 0},
        {171, "10.0.0.3", kAsk, 1, 0},
        // The right token forgets the failures before it.
        {200, "10.0.0.4", kFail, 9, 0},
        {200, "10.0.0.4", kPass, 1, 0},
        {200, "10.0.0.4", kFail, 9, 0},
        {200, "10.0.0.4", kAsk, 1, 0},
        // An IPv6 site counts as one address (its /64); another /64 is another.
        {300, "2001:db8:1:2::1", kFail, 5, 0},
        {300, "2001:db8:1:2::2", kFail, 5, 60},
        {300, "2001:db8:1:2:ffff::9", kAsk, 1, 60},
        {300, "2001:db8:1:3::1", kAsk, 1, 0},
        // The longest lock is an hour.
        {400, "10.0.0.5", kFail, 10, 60},
        {461, "10.0.0.5", kFail, 10, 120},
        {582, "10.0.0.5", kFail, 10, 240},
        {823, "10.0.0.5", kFail, 10, 480},
        {1304, "10.0.0.5", kFail, 10, 960},
        {2265, "10.0.0.5", kFail, 10, 1920},
        {4186, "10.0.0.5", kFail, 10, 3600},
        {7787, "10.0.0.5", kFail, 10, 3600},
        // An hour quiet after its lock ended, an address starts over.
        {7787 + 3600 + 3600, "10.0.0.5", kFail, 10, 60},
    };
    remote::guess_forget();
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.at) + " s, " + s.from);
        const sockaddr_storage ss = Addr(s.from);
        const auto* sa = reinterpret_cast<const sockaddr*>(&ss);
        const auto now = static_cast<uint64_t>(s.at * 1e9) + 1000000000000ull;
        unsigned got = 0;
        for (int i = 0; i < s.times; ++i) switch (s.what) {
                case kFail:
                    got = remote::guess_failed(sa, now);
                    if (i + 1 < s.times) {
                        EXPECT_EQ(got, 0u) << "failure " << i + 1;
                    }
                    break;
                case kPass:
                    remote::guess_passed(sa);
                    break;
                case kAsk:
                    got = remote::guess_locked(sa, now);
                    break;
            }
        EXPECT_EQ(got, s.want);
    }
}

TEST(TokenGuesses, ManyAddressesDoNotFreeALockedOne) {
    // The table remembers a fixed number of addresses: guessers from many more addresses push
    // out those that are not locked first.
    remote::guess_forget();
    const uint64_t t0 = 5000000000000ull;
    const sockaddr_storage locked = Addr("10.9.9.9");
    const auto* lsa = reinterpret_cast<const sockaddr*>(&locked);
    for (unsigned i = 0; i < remote::kGuesses; ++i) remote::guess_failed(lsa, t0);
    ASSERT_EQ(remote::guess_locked(lsa, t0), remote::kLockSeconds);
    for (unsigned n = 0; n < 4 * remote::kGuessAddresses; ++n) {
        const std::string a = "10.1." + std::to_string(n / 250) + "." + std::to_string(n % 250);
        const sockaddr_storage ss = Addr(a.c_str());
        remote::guess_failed(reinterpret_cast<const sockaddr*>(&ss), t0 + n);
    }
    EXPECT_EQ(remote::guess_locked(lsa, t0 + 1000000000ull), remote::kLockSeconds - 1);
    remote::guess_forget();
    EXPECT_EQ(remote::guess_locked(lsa, t0), 0u);
}

}  // namespace
