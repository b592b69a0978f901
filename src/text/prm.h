// Parameter tables and their formatter: each screen describes its list rows as a table of prm
// entries indexed by the controller's parameter number; prm2s formats every value into PrmV.
#pragma once

#include <cstdint>

struct prm {
    int n;             // list row 0..63; 255: no row on this screen
    int b;             // value kind 1..18; 0: no value
    int m;             // bit number for kind 15; hand-wheel mode of the selected row
    const uint8_t* p;  // first byte of the field in DBUF; null where b is 0
};

constexpr int kPrmRows = 64;
constexpr int kPrmLen = 16;
extern char PrmV[kPrmRows][kPrmLen];
extern const char* const PrmP[kPrmRows];

extern const int TxtB10[2];
extern const char* const PrmListB10B[13];
extern const prm PrmTblB10B[15];

void prm2s(const prm* tbl, int n);

// Sees every entry with a value that prm2s formats, before it is formatted: the tools' layout
// sweep learns from it which fields a screen shows. Off (null) in the display.
using PrmHook = void (*)(const prm& entry, void* ctx);
void SetPrmHook(PrmHook hook, void* ctx);
