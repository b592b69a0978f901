// libmicrohttpd, which the remote view runs on: opened when --serve is given (host/library.h),
// never linked, so that a display without the remote view does not load it, nor gnutls and the
// rest that it brings.
#pragma once

#include <microhttpd.h>

namespace remote {

// The functions of libmicrohttpd the remote view calls, each typed by its declaration in
// microhttpd.h; every call goes through mhd (mhd.MHD_run(d)).
struct Mhd {
    decltype(&::MHD_start_daemon) MHD_start_daemon = nullptr;
    decltype(&::MHD_stop_daemon) MHD_stop_daemon = nullptr;
    decltype(&::MHD_run) MHD_run = nullptr;
    decltype(&::MHD_get_timeout) MHD_get_timeout = nullptr;
    decltype(&::MHD_get_daemon_info) MHD_get_daemon_info = nullptr;
    decltype(&::MHD_add_connection) MHD_add_connection = nullptr;
    decltype(&::MHD_get_connection_info) MHD_get_connection_info = nullptr;
    decltype(&::MHD_lookup_connection_value) MHD_lookup_connection_value = nullptr;
    decltype(&::MHD_suspend_connection) MHD_suspend_connection = nullptr;
    decltype(&::MHD_resume_connection) MHD_resume_connection = nullptr;
    decltype(&::MHD_create_response_from_buffer) MHD_create_response_from_buffer = nullptr;
    decltype(&::MHD_create_response_from_buffer_with_free_callback)
        MHD_create_response_from_buffer_with_free_callback = nullptr;
    decltype(&::MHD_add_response_header) MHD_add_response_header = nullptr;
    decltype(&::MHD_queue_response) MHD_queue_response = nullptr;
    decltype(&::MHD_destroy_response) MHD_destroy_response = nullptr;
};
extern Mhd mhd;

extern const char kMhdSoname[];  // the one built against (cmake/opened.cmake)

// host::library_load for --serve into mhd: null, or "--serve needs libmicrohttpd.so.12: ...".
// serve_open and exchange_open call it; the tests name another soname to see a refusal.
const char* mhd_load(const char* soname = kMhdSoname);

}  // namespace remote
