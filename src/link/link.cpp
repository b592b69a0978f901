// Placeholder of the link state until the receiver lands.
#include "link/link.h"

uint8_t DBUF[1024];
std::atomic<int> comerr{1};
std::atomic<int> comptr{0};
std::atomic<uint8_t> Buttons{0};
std::atomic<int> bflag{0};
std::atomic<uint8_t> FnSwitch{0};
int panel = 0;

void RecvSts() {}
