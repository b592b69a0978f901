// Taper screens: the camber screens' running and parameter screens with the taper table, a
// signed "INC=" byte, and no length or camber windows.
#include "link/frame.h"
#include "link/link.h"
#include "screens/scr_kk.h"
#include "screens/screens.h"

namespace {

constexpr const char* PrmListKuz[4] = {"INC=", "DW=", "PRUM=", "E="};
constexpr prm PrmTblKuz[4] = {
    {0, 4, 1, &DBUF[frame::kInc]},
    {1, 1, 0, &DBUF[frame::kT1]},
    {2, 12, 1, &DBUF[frame::kPrum]},
    {3, 13, 1, &DBUF[frame::kE]},
};
constexpr KFamily kTaper = {"KUG", MakeParList(PrmListKuz, PrmTblKuz), false};

}  // namespace

void ScrKuzel() {
    KRunScreen(kTaper);
}

void ScrPKuzel() {
    KParamScreen(kTaper);
}
