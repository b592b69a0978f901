// Every screen function the dispatcher can call, grouped by the family file that holds it.
// A screen draws into a picture that already holds the background, with all soft-key labels
// empty; it fills Btns and ends with its message-area call.
#pragma once

// scr_xx: general and prompt screens, program group screens.
void ScrX();
void ScrErr();
void ScrJ7();
void ScrJ5();
void ScrJ1();
void ScrJ3();
void ScrJ4();
void ScrJ2();
void ScrB10();
void ScrD10();

// scr_pgn: program list and program parameter screen; InitPgmList rebuilds the program list
// texts after a change of language.
void InitPgmList();
void ScrC();

// scr_px: P program parameter and run screens.
void ScrB1();
void ScrD1();

// scr_ax: A program parameter and run screens.
void ScrB2();
void ScrD2();

// scr_wx: W program position-list screens.
void ScrB5();
void ScrD5();

// scr_a_p: single P and A program screens.
void ScrB6();
void ScrB7();
void ScrD6();
void ScrD7();

// scr_man: manual mode.
void ScrA1();

// scr_dgn: diagnostics and service screens.
void ScrDGN();
void ScrSee();
void ScrJ6();

// scr_tch: touch-probe screens.
void ScrD3();
void ScrB3();
void ScrD4();
void ScrB4();

// scr_kk: camber screens.
void ScrKK();
void ScrKKP();

// scr_kuz: taper screens.
void ScrKuzel();
void ScrPKuzel();

// scr_dia: diameter and dressing screens.
void ScrE1();
void ScrB11();

// scr_kor: correction screen.
void ScrKOR();

// scr_lsr: laser gauge screen.
void ScrLaser();

// scr_rad: radius screens.
void ScrRadius();
void ScrPRadius();
