// The shape that the parameter and run screens of the grinding cycles share: the title label
// with its pictograms, the axis panel, the parameter list on the right with the selected row,
// the hand-wheel symbols, the Z bar graph and the message area with the help row, plus the
// soft keys that recur on them.
//
// A screen describes what stays the same in a constexpr ParDesc (label, pictograms, axis panel
// mode, where its list stands) and its rows in a ParList (labels and parameter table). Each pass
// it decides the few things that change (selected row, highlight, hand wheels, bar graph mode,
// help row) in a ParPass and hands both to ParScreen, which draws in the usual order:
//
//   ScrLabel, banner, DispXAZ, prm2s + List, hand wheels, DispZBarGraph, Msg
//
// Screens whose order differs call the pieces (ParHead, ParDrawList, ParWheels, ParTail).
// Parameter numbers and rows from the frame are checked here, once: a number past the table, an
// entry without a row, or a row past the labels all read as "no row" (ParNone).
//
//   constexpr ParList kList = MakeParList(kLabels, kTable);
//   constexpr ParDesc kDesc = {'P', nullptr, "\x30\x15\x22\x23", 3};
//   ...
//   const int r = ParRow(kList, k);
//   ParScreen(kDesc, {.list = &kList, .sel = r, .pos = &B1Pos, .hlt = Editing(), ...});
#pragma once

#include <cstddef>

#include "text/prm.h"

constexpr int ParNone = 255;  // "no row": the list then has no selection

// One parameter list: the labels of its rows and the parameter table that fills them, indexed
// by the controller's parameter number.
struct ParList {
    const char* const* labels;
    int rows;  // number of labels: rows of the list
    const prm* tbl;
    int entries;  // number of table entries (all of them are formatted)
};

template <size_t R, size_t E>
constexpr ParList MakeParList(const char* const (&labels)[R], const prm (&tbl)[E]) {
    return {labels, static_cast<int>(R), tbl, static_cast<int>(E)};
}

// The row of parameter k in the list, ParNone when k is past the table or has no row here.
int ParRow(const ParList& l, int k);
// The hand-wheel mode (the entry's m) of parameter k; 0 past the table.
int ParWheelMode(const ParList& l, int k);
// Entry k of a table kept per parameter number (key labels and the like), `none` past its end.
template <class T, size_t N>
constexpr T ParAt(const T (&a)[N], int k, T none = T{}) {
    return k >= 0 && k < static_cast<int>(N) ? a[k] : none;
}
// The caption of row r, its label up to the '=', built in btxt; null when r is no row.
const char* ParCaption(const ParList& l, int r);

// The standard list one pixel wider (to column 265): a six-character label ("DIAPR=", "XBACK=")
// then keeps its two clear columns beside a value of normal work (-999.999).
constexpr int kListWide = 92;

// What a screen shows the same way on every pass.
struct ParDesc {
    char letter;        // label: this letter followed by the program digit; 0: `label` alone
    const char* label;  // the label when `letter` is 0
    const char* pict;   // pictograms beside the label (symbol font bytes), or null
    int xaz;            // mode of the axis panel
    int list_x = 173;   // where the list stands and how many rows it shows
    int list_y = 14;
    int list_w = 91;
    int list_h = 12;
};

// The hand-wheel symbols a screen shows, besides the Z symbol beside the Z window.
enum class ZWheel {
    None,              // only the other symbol
    Exclusive,         // shared configuration: Z and the other; else Z while Z is selected,
                       // otherwise the other
    Shared,            // the other, and Z too with the shared configuration
    SharedOrSelected,  // the other, and Z too with the shared configuration or Z selected
    Selected,          // Z while Z is selected, otherwise the other (configuration ignored)
};

struct Wheel {
    int x, y, mode;  // mode < 0: not drawn
};
constexpr Wheel kNoWheel = {0, 0, -1};

// What a screen decides on each pass.
struct ParPass {
    const ParList* list;
    int sel = ParNone;             // selected row
    int* pos = nullptr;            // scroll position; null when the rows always fit
    int hlt = 0;                   // highlight of the selected row
    const char* title = nullptr;   // title in the label box
    const char* banner = nullptr;  // text centred above the axis panel
    Wheel wheel = kNoWheel;        // the other hand-wheel symbol
    ZWheel zwheel = ZWheel::None;  // when the Z symbol shows
    int bar = 0;                   // mode of the bar graph
    int help_row = 255;            // message area: help row (255: status messages only)
    int help_entry = 0;
};

// ---- the whole screen ------------------------------------------------------------------------
void ParScreen(const ParDesc& d, const ParPass& p);

// ---- its pieces, in drawing order ------------------------------------------------------------
void ParHead(const ParDesc& d, const char* title, const char* banner);  // label, banner, axes
void ParDrawList(const ParDesc& d, const ParList& l, int sel, int* pos, int hlt);
void ParWheels(const Wheel& other, ZWheel z);
void ParTail(int bar, int help_row, int help_entry);  // bar graph, message area

// ---- pieces that several screens compute alike ----------------------------------------------
// One bit of the axis and hand-wheel flags (DBUF[0x7B]).
bool AxisBit(int bit);
// The hand-wheel symbol beside the list, with the factor legend m while the controller marks it.
Wheel ListWheel(int m);
// The symbol beside the Z window, with its indicator while the controller marks it.
void ZWheelSymbol();
// The value being edited (DBUF[0x7B] bit 0): the highlight of parameter screens.
int Editing();

// Key 3 of the parameter screens: "X/Z", with "I/O" below while diagnostics are open.
void KeyXZ(int key);
// Key 3 of the run screens: "I/O" over "X/Z" while diagnostics are open, else "X/Z" alone.
void KeyIOXZ(int key);
// The keys of the selected parameter: "SET" over its caption on key 2 and, where given, `res`
// ("RES", "100%") over it on key 1. Nothing when r is no row.
void KeysSetRes(const ParList& l, int r, const char* res);

// ---- parameter screens ----------------------------------------------------------------------
// What a program's parameter screen decides on each pass.
struct ParEdit {
    const ParList* list;  // the list shown (one of the variants)
    int k;                // the controller's parameter number
    const char* key1;     // key 1 of the selected parameter ("RES", "100%") or null
    int* pos;             // scroll position
    int wheel_m;          // legend of the symbol beside the list
    ZWheel zwheel;        // when the Z symbol shows
    int help_row, help_entry;
};
// The parameter screen of a numbered program (P, A): "X/Z" / "I/O" on key 3, the keys of the
// selected parameter, the list with its selection highlighted while it is edited, the symbol
// beside the list and the Z symbol, the bar graph and the help line.
void ParEditScreen(const ParDesc& d, const ParEdit& e);

// ---- run screens ----------------------------------------------------------------------------
// The keys of a program's run screen in `state`: "GO TO" over "WSP" on key 0, "SET" over "OFFS"
// on key 2 unless the controller hides it during the cycle, "I/O" / "X/Z" on key 3, then the
// time key (which may take key 2).
void KeysRun(int state);
// The "*" title of the label box while the controller asks for it, else null.
const char* RunTitle();
// "Nachschlaifen" above the axis panel while the cycle regrinds (states 24 and 26), else null.
const char* RunBanner(int state);
// The symbol beside the axis panel while the value is being edited, unless the controller hides
// it during the cycle.
Wheel RunWheel(int state);

// A step of a run screen: the cycle state, the row it marks, where the controller's running
// count is copied into the frame for that row (0: nowhere), and the bar graph mode.
struct ParStep {
    int state;
    int row;
    int count_off = 0;
    int bar = 2;
};
struct ParRun {
    int row;
    int bar;
};
// The step of `state` in a screen's table (row ParNone and bar mode 2 when it is not listed);
// the running count goes into the step's field first.
ParRun ParRunStep(const ParStep* steps, int n, int state);
template <size_t N>
ParRun ParRunStep(const ParStep (&steps)[N], int state) {
    return ParRunStep(steps, static_cast<int>(N), state);
}

// The run screen of a numbered program (P, A): the run keys, the step of the cycle state marked
// in the list (with the running count), the "*" title and the regrind banner, the edit symbol
// and the Z symbol, the bar graph of the step, and the status messages alone.
void ParRunScreen(const ParDesc& d, const ParList& l, const ParStep* steps, int n, int* pos);
template <size_t N>
void ParRunScreen(const ParDesc& d, const ParList& l, const ParStep (&steps)[N], int* pos) {
    ParRunScreen(d, l, steps, static_cast<int>(N), pos);
}
