// Helpers shared by the widget sources.
#pragma once

// The sunken field of value windows and lists: white inside, dark-grey and black shadow lines
// on the top and left, a light-grey line inside the bottom and right edges.
void SunkenField(int x, int y, int r, int b);

// Halves rounding down also for negative sums, as the layouts expect.
inline int FloorDiv2(int v) {
    return v >= 0 ? v / 2 : -((1 - v) / 2);
}
