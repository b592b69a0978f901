// libmicrohttpd opened when the remote view is first used (serve_lib.h).
#include "remote/serve_lib.h"

#include "host/library.h"

namespace remote {

Mhd mhd;
const char kMhdSoname[] = OPDISPLAY_MHD_SONAME;  // cmake/opened.cmake

const char* mhd_load(const char* soname) {
    static host::Library lib;
    if (lib.handle) return nullptr;
    lib = host::Library{"--serve", soname};
    Mhd t;
#define TAKE(f) host::library_take(&lib, #f, &t.f)
    const bool ok = host::library_open(&lib) && TAKE(MHD_start_daemon) && TAKE(MHD_stop_daemon) &&
                    TAKE(MHD_run) && TAKE(MHD_get_timeout) && TAKE(MHD_get_daemon_info) &&
                    TAKE(MHD_add_connection) && TAKE(MHD_get_connection_info) &&
                    TAKE(MHD_lookup_connection_value) && TAKE(MHD_suspend_connection) &&
                    TAKE(MHD_resume_connection) && TAKE(MHD_create_response_from_buffer) &&
                    TAKE(MHD_create_response_from_buffer_with_free_callback) &&
                    TAKE(MHD_add_response_header) && TAKE(MHD_queue_response) &&
                    TAKE(MHD_destroy_response);
#undef TAKE
    if (!ok) return host::library_refuse(&lib);
    mhd = t;
    return nullptr;
}

}  // namespace remote
