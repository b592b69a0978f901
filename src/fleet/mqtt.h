// The MQTT publisher: what the display reports to the plant's broker.
#pragma once

namespace fleet {

// ---- MQTT publisher (mqtt.cpp) --------------------------------------------------------------
// Off unless --mqtt URL is given. Topics under opdisplay/<machine name>/ (payloads: docs/fleet.md):
//   state    retained: online with the version and the start time; the broker's Last Will
//            makes it offline when the display or its network dies
//   link     retained: up, lost or back, with the time
//   screen   retained: the screen's name and the mode byte, on every change
//   message  QoS 1: each controller message shown and gone, as the message log has it
//   stats    the link counters and the tick lateness, every 10 s
// The publisher runs on a thread of its own ("mqtt"). The main loop hands it copies of the
// events through a bounded queue that it never waits for: with the broker away or slow the
// events beyond the queue are dropped and counted (mqtt_dropped in stats).

// The publisher's options on the command line: true for --mqtt, --mqtt-ca, --mqtt-auth-file
// and --machine-name (each takes a value).
bool mqtt_is_option(const char* name);
// Takes one of those options' value; null on success, else what is wrong with it (a usage
// error, said after the option's name).
const char* mqtt_set_option(const char* name, const char* value);
// Checks the options together, reads the auth file and the host name, and opens libmosquitto
// (fleet/mqtt_lib.h: only a display with --mqtt loads it): null on success or when
// the publisher is off, else a one-line reason (a usage error). The password is kept in memory
// only; it never reaches the log, the command line or the environment.
const char* mqtt_open();
// Starts the publisher thread (nothing when off); mqtt_stop says offline to the broker, ends
// the connection and the thread.
void mqtt_start();
void mqtt_stop();

// From the main loop only, never waiting: the link changed (as the message log says it) ...
enum class MqttLink { Up, Lost, Back };
void mqtt_link(MqttLink state);
// ... a controller message was shown or went away (kind "error" or "notice"; text as shown,
// UTF-8) ...
void mqtt_message(int number, const char* kind, const char* text, bool shown);
// ... and after each pass the screen and the mode byte (published when they change).
void mqtt_offer(const char* screen, int mode);

}  // namespace fleet
