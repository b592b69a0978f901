// Screens of the families that are not built yet. Until its family lands, each of these draws
// nothing of its own: the pass shows only the background and the (empty) soft keys. When a
// family is built, its functions move out of this file into the family file named below.
//
//   function                    family file   what it is
//   InitPgmList, ScrC           scr_pgn       program list texts, program list / parameters
//   ScrA1                       scr_man       manual mode
//   ScrDGN, ScrSee, ScrJ6       scr_dgn       diagnostics, inputs/outputs, servo settings
//   ScrD3, ScrB3, ScrD4, ScrB4  scr_tch       touch-probe screens
//   ScrKK, ScrKKP               scr_kk        camber screens
//   ScrKuzel, ScrPKuzel         scr_kuz       taper screens
//   ScrE1, ScrB11               scr_dia       diameter and dressing screens
//   ScrKOR                      scr_kor       correction screen
//   ScrLaser                    scr_lsr       laser gauge screen
//   ScrRadius, ScrPRadius       scr_rad       radius screens
#include "screens/screens.h"

void InitPgmList() {}
void ScrC() {}

void ScrA1() {}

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
