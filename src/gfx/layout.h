// The layout check: records every text of a pass as it is drawn and afterwards reports what an
// operator could misread.
//
//   outside  a text whose ink leaves the picture's columns 1..318 or rows 1..238 (the frame
//            lines and beyond);
//   field    a text whose ink leaves the field it was drawn in (a window's or a list row's white
//            inside, see TextField);
//   overlap  two texts whose ink shares a pixel, or touches on one line (ink, not advance
//            boxes: an "=" whose bars touch a "-" reads as one solid bar);
//   covered  a text whose ink was drawn over afterwards by something other than a text;
//   label    a label beside its value (a window's name, a list row's) that gave up its
//            separator or was left out to make room for the value: the operator cannot tell
//            which value it is, or reads a label of another style than the rest of its window.
//
// Pictograms (the symbol font) are drawn in layers on purpose and are left out. The check
// keeps fixed state (kLayoutTexts texts a pass) and allocates nothing.
#pragma once

namespace layout {

constexpr int kLayoutTexts = 1024;
constexpr int kLayoutLabels = 256;
constexpr int kLayoutChars = 96;

// Starts recording the texts drawn from now on (forgetting those recorded before).
void Begin();
// Stops recording.
void End();

// Reports each finding of the texts recorded, as one line without a newline, to report; returns
// the number of findings. Call after the pass has drawn its picture into VIDEOBUF.
using Report = void (*)(const char* line, void* ctx);
int Check(Report report, void* ctx);

}  // namespace layout
