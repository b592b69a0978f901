// The loader of a library that a feature opens when it is first used (host/library.h:
// remote::mhd_load, fleet::mosq_load), in a process that has not opened it yet.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

// How many entries of a table of functions (remote::Mhd, fleet::Mosq) are bound, of how many.
template <typename Table>
size_t Bound(const Table& table) {
    using Fn = void (*)();
    static_assert(sizeof(Table) % sizeof(Fn) == 0, "a table holds function pointers only");
    Fn fns[sizeof(Table) / sizeof(Fn)];
    std::memcpy(fns, &table, sizeof table);
    return static_cast<size_t>(
        std::count_if(std::begin(fns), std::end(fns), [](Fn f) { return f != nullptr; }));
}
template <typename Table>
constexpr size_t Entries() {
    return sizeof(Table) / sizeof(void (*)());
}

// A library that is not there, and one that is but has not the functions (the C library), are
// each refused with one line that names the option and the soname, and leave the table empty;
// then the real one (soname) binds every entry, and once open it stays so: the next call is
// content whatever it names.
template <typename Table>
void ExpectRefusedThenOpened(const char* (*load)(const char*), const Table& table,
                             const std::string& feature, const char* soname,
                             const std::string& first_function) {
    struct Case {
        const char* soname;
        std::string says;  // part of the line after "FEATURE needs SONAME: "
    } cases[] = {
        {"libopdisplay-absent.so.0", "cannot open shared object file: No such file or directory"},
        {"libc.so.6", "undefined symbol: " + first_function},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soname);
        const char* why = load(c.soname);
        ASSERT_NE(why, nullptr);
        const std::string line = why;
        EXPECT_EQ(line.rfind(feature + " needs " + c.soname + ": ", 0), 0u) << line;
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(Bound(table), 0u);
    }
    const char* why = load(soname);
    ASSERT_EQ(why, nullptr) << why;
    EXPECT_EQ(Bound(table), Entries<Table>()) << "an entry of the table is never bound";
    EXPECT_EQ(load("libopdisplay-absent.so.0"), nullptr);
}
