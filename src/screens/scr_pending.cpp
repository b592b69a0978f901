// Screens of the families that are not built yet. Until its family lands, each of these draws
// nothing of its own: the pass shows only the background and the (empty) soft keys. When a
// family is built, its functions move out of this file into the family file named below.
//
//   function                    family file   what it is
//   ScrB1, ScrD1                scr_px        P program parameter and run screens
//   ScrB2, ScrD2                scr_ax        A program parameter and run screens
//   ScrB5, ScrD5                scr_wx        W program position-list screens
//   ScrB6, ScrB7, ScrD6, ScrD7  scr_a_p       single P and A program screens
//   ScrB10, ScrD10              scr_xx        program group screens
//   ScrDGN, ScrSee, ScrJ6       scr_dgn       diagnostics, inputs/outputs, servo settings
//   ScrD3, ScrB3, ScrD4, ScrB4  scr_tch       touch-probe screens
//   ScrKK, ScrKKP               scr_kk        camber screens
//   ScrKuzel, ScrPKuzel         scr_kuz       taper screens
//   ScrE1, ScrB11               scr_dia       diameter and dressing screens
//   ScrKOR                      scr_kor       correction screen
//   ScrLaser                    scr_lsr       laser gauge screen
//   ScrRadius, ScrPRadius       scr_rad       radius screens
#include "screens/screens.h"

void ScrB1() {}
void ScrD1() {}

void ScrB2() {}
void ScrD2() {}

void ScrB5() {}
void ScrD5() {}

void ScrB6() {}
void ScrB7() {}
void ScrD6() {}
void ScrD7() {}

void ScrB10() {}
void ScrD10() {}

void ScrDGN() {}
void ScrSee() {}
void ScrJ6() {}

void ScrD3() {}
void ScrB3() {}
void ScrD4() {}
void ScrB4() {}

void ScrKK() {}
void ScrKKP() {}

void ScrKuzel() {}
void ScrPKuzel() {}

void ScrE1() {}
void ScrB11() {}

void ScrKOR() {}

void ScrLaser() {}

void ScrRadius() {}
void ScrPRadius() {}
