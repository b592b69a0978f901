// libmosquitto, which the MQTT publisher runs on: opened when --mqtt is given (host/library.h),
// never linked, so that a display without the publisher does not load it, nor OpenSSL with it.
#pragma once

#include <mosquitto.h>

namespace fleet {

// The functions of libmosquitto the publisher calls, each typed by its declaration in
// mosquitto.h; every call goes through mosq (mosq.mosquitto_loop(m, 50, 1)).
struct Mosq {
    decltype(&::mosquitto_lib_init) mosquitto_lib_init = nullptr;
    decltype(&::mosquitto_lib_cleanup) mosquitto_lib_cleanup = nullptr;
    decltype(&::mosquitto_new) mosquitto_new = nullptr;
    decltype(&::mosquitto_destroy) mosquitto_destroy = nullptr;
    decltype(&::mosquitto_int_option) mosquitto_int_option = nullptr;
    decltype(&::mosquitto_will_set) mosquitto_will_set = nullptr;
    decltype(&::mosquitto_username_pw_set) mosquitto_username_pw_set = nullptr;
    decltype(&::mosquitto_tls_set) mosquitto_tls_set = nullptr;
    decltype(&::mosquitto_tls_opts_set) mosquitto_tls_opts_set = nullptr;
    decltype(&::mosquitto_connect_callback_set) mosquitto_connect_callback_set = nullptr;
    decltype(&::mosquitto_publish_callback_set) mosquitto_publish_callback_set = nullptr;
    decltype(&::mosquitto_log_callback_set) mosquitto_log_callback_set = nullptr;
    decltype(&::mosquitto_connect_async) mosquitto_connect_async = nullptr;
    decltype(&::mosquitto_reconnect_async) mosquitto_reconnect_async = nullptr;
    decltype(&::mosquitto_loop) mosquitto_loop = nullptr;
    decltype(&::mosquitto_disconnect) mosquitto_disconnect = nullptr;
    decltype(&::mosquitto_publish) mosquitto_publish = nullptr;
    decltype(&::mosquitto_connack_string) mosquitto_connack_string = nullptr;
    decltype(&::mosquitto_strerror) mosquitto_strerror = nullptr;
};
extern Mosq mosq;

extern const char kMosquittoSoname[];  // the one built against (cmake/opened.cmake)

// host::library_load for --mqtt into mosq: null, or "--mqtt needs libmosquitto.so.1: ...".
// mqtt_open calls it; the tests name another soname to see a refusal.
const char* mosq_load(const char* soname = kMosquittoSoname);

}  // namespace fleet
