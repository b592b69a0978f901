// Widget sheets: every widget in its main states, for the documentation and the
// golden-picture tests. Page 1: frame, title label, value windows, tags, group box, raised zones,
// hand wheels, information line, fixed and scrolling lists, soft keys. Page 2: the logo window
// and the LCD. Page 3: a program screen built from the highlighted parameter list, the mode-1
// title label and the bar graph with arrows, markers and alarms.
// The pages write the LCD lines and the wheel-row byte of DBUF and reset the bar-graph counter,
// so each page looks the same whenever it is drawn.
#pragma once

constexpr int kSheetPages = 3;

// Draws page 1..kSheetPages (others draw page 1) over a fresh background.
void WidgetSheet(int page);
