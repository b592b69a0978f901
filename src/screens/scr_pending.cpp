// Screens of the families that are not built yet. Until its family lands, each of these draws
// nothing of its own: the pass shows only the background and the (empty) soft keys. When a
// family is built, its functions move out of this file into the family file named below.
//
//   function                    family file   what it is
//   InitPgmList, ScrC           scr_pgn       program list texts, program list / parameters
//   ScrA1                       scr_man       manual mode
#include "screens/screens.h"

void InitPgmList() {}
void ScrC() {}

void ScrA1() {}

