// libmosquitto opened when the MQTT publisher is first used (mqtt_lib.h).
#include "fleet/mqtt_lib.h"

#include "host/library.h"

namespace fleet {

// Holds the function pointers the publisher calls libmosquitto through. They are null until
// mosq_load fills them, so mqtt_open loads the library before it enables the publisher.
Mosq mosq;
const char kMosquittoSoname[] = OPDISPLAY_MOSQUITTO_SONAME;  // cmake/opened.cmake

const char* mosq_load(const char* soname) {
    // Static because the pointers in mosq lead into the library's code and are used long after
    // this call returns.
    static host::Library lib;
    return host::library_load(&lib, "--mqtt", soname, &mosq, [](host::Library* l, Mosq* t) {
// One word gives both the symbol's name and the member: TAKE(mosquitto_loop) becomes
// host::library_take(l, "mosquitto_loop", &t->mosquitto_loop).
#define TAKE(f) host::library_take(l, #f, &t->f)
        // The chain stops at the first false. A function added to Mosq needs its TAKE here too, or
        // its pointer stays null.
        return TAKE(mosquitto_lib_init) && TAKE(mosquitto_lib_cleanup) && TAKE(mosquitto_new) &&
               TAKE(mosquitto_destroy) && TAKE(mosquitto_int_option) && TAKE(mosquitto_will_set) &&
               TAKE(mosquitto_username_pw_set) && TAKE(mosquitto_tls_set) &&
               TAKE(mosquitto_tls_opts_set) && TAKE(mosquitto_connect_callback_set) &&
               TAKE(mosquitto_publish_callback_set) && TAKE(mosquitto_log_callback_set) &&
               TAKE(mosquitto_connect_async) && TAKE(mosquitto_reconnect_async) &&
               TAKE(mosquitto_loop) && TAKE(mosquitto_disconnect) && TAKE(mosquitto_publish) &&
               TAKE(mosquitto_connack_string) && TAKE(mosquitto_strerror);
#undef TAKE
    });
}

}  // namespace fleet
