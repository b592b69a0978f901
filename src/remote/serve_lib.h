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

// The soname opened (cmake/opened.cmake checks it is the one of the library built against).
extern const char kMhdSoname[];

// Opens the library and fills mhd, once: null on success (also when it is open already), else
// the one line that says why ("--serve needs libmicrohttpd.so.12: ..."). The main thread calls
// it before the server's thread starts. The tests name another soname to see a refusal.
const char* mhd_load(const char* soname = kMhdSoname);

}  // namespace remote
