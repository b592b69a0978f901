// libmicrohttpd opened when the remote view is first used (serve_lib.h).
#include "remote/serve_lib.h"

#include "host/library.h"

namespace remote {

// Its pointers stay null until mhd_load has filled them, so a call through mhd may only follow a
// load that succeeded.
Mhd mhd;
const char kMhdSoname[] = OPDISPLAY_MHD_SONAME;  // cmake/opened.cmake

const char* mhd_load(const char* soname) {
    // Static, so the handle outlives this call, as the pointers in mhd need.
    static host::Library lib;
    return host::library_load(&lib, "--serve", soname, &mhd, [](host::Library* l, Mhd* t) {
// One name serves as both symbol and field, so the two cannot differ; a function added to Mhd
// needs its own TAKE below, or its pointer stays null.
#define TAKE(f) host::library_take(l, #f, &t->f)
        return TAKE(MHD_start_daemon) && TAKE(MHD_stop_daemon) && TAKE(MHD_run) &&
               TAKE(MHD_get_timeout) && TAKE(MHD_get_daemon_info) && TAKE(MHD_add_connection) &&
               TAKE(MHD_get_connection_info) && TAKE(MHD_lookup_connection_value) &&
               TAKE(MHD_suspend_connection) && TAKE(MHD_resume_connection) &&
               TAKE(MHD_create_response_from_buffer) &&
               TAKE(MHD_create_response_from_buffer_with_free_callback) &&
               TAKE(MHD_add_response_header) && TAKE(MHD_queue_response) &&
               TAKE(MHD_destroy_response);
#undef TAKE
    });
}

}  // namespace remote
