// The remote view's entry points in a display built without it (OPDISPLAY_REMOTE=OFF):
// --serve is refused with the reason, and the rest does nothing.
#include "remote/serve.h"

namespace remote {

const char* serve_open(const char*, const char*) {
    return "this display was built without the remote view";
}
void serve_start() {}
void serve_stop() {}
void serve_offer(const char*, int) {}

}  // namespace remote
