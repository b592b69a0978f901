// Screens of the families that are not built yet. Until its family lands, each of these draws
// nothing of its own: the pass shows only the background and the (empty) soft keys. When a
// family is built, its functions move out of this file into the family file named below.
//
//   function                    family file   what it is
//   InitPgmList, ScrC           scr_pgn       program list texts, program list / parameters
//   ScrB5, ScrD5                scr_wx        W program position-list screens
//   ScrB6, ScrB7, ScrD6, ScrD7  scr_a_p       single P and A program screens
//   ScrB10, ScrD10              scr_xx        program group screens
//   ScrA1                       scr_man       manual mode
#include "screens/screens.h"

void InitPgmList() {}
void ScrC() {}

void ScrB5() {}
void ScrD5() {}

void ScrB6() {}
void ScrB7() {}
void ScrD6() {}
void ScrD7() {}

void ScrB10() {}
void ScrD10() {}

void ScrA1() {}

