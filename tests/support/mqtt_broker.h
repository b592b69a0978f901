// A real mosquitto broker on a free loopback port for the MQTT tests, and a subscriber that
// keeps what it receives.
//
//   Broker b;                       // skip the test when !Broker::Installed()
//   b.Start();                      // plain, anonymous
//   Subscriber sub(b.port, "opdisplay/m1/#");
//   sub.WaitFor([](const Received& r) { return r.topic == "opdisplay/m1/state"; }, 10000);
#pragma once

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"
#include "support/proc.h"

constexpr const char* kMosquitto = "/usr/sbin/mosquitto";

// At the start of a test that needs the broker.
#define SKIP_WITHOUT_MOSQUITTO()                                 \
    if (!Broker::Installed())                                    \
    GTEST_SKIP() << "mosquitto is not installed (" << kMosquitto \
                 << "): the MQTT end-to-end tests need it (./run deps installs it)"

class Broker {
  public:
    static bool Installed() { return access(kMosquitto, X_OK) == 0; }

    Broker() : port(FreePort()) {}
    ~Broker() { Stop(); }

    // Lines added to the listener's settings (TLS files, password file).
    std::vector<std::string> extra;

    // Starts the broker and waits until it takes connections; false when it did not come up.
    bool Start() {
        const std::string conf = ::testing::TempDir() + "/mosquitto-" + std::to_string(getpid()) +
                                 "-" + std::to_string(port) + ".conf";
        {
            std::ofstream c(conf);
            c << "listener " << port << " 127.0.0.1\n";
            c << "allow_anonymous " << (HasPasswords() ? "false" : "true") << "\n";
            // Run as the user the test runs as (as root mosquitto would switch to its own user,
            // which may not read the test's files).
            if (const passwd* pw = getpwuid(geteuid())) c << "user " << pw->pw_name << "\n";
            c << "log_dest stderr\nlog_type all\n";
            for (const std::string& l : extra) c << l << "\n";
        }
        proc_ = std::make_unique<Child>(kMosquitto, std::vector<std::string>{"-c", conf});
        const auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
            const int fd = Connect(port);
            if (fd >= 0) {
                close(fd);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Stops and resumes the broker's process: a broker that hangs while its connections stay
    // open.
    void Pause() {
        if (proc_) kill(proc_->pid(), SIGSTOP);
    }
    void Resume() {
        if (proc_) kill(proc_->pid(), SIGCONT);
    }
    // Ends the broker (SIGTERM); returns what it wrote.
    std::string Stop() {
        if (!proc_) return log_;
        log_ += proc_->Stop().err;
        proc_.reset();
        return log_;
    }
    const int port;

  private:
    bool HasPasswords() const {
        for (const std::string& l : extra)
            if (l.rfind("password_file", 0) == 0) return true;
        return false;
    }
    std::unique_ptr<Child> proc_;
    std::string log_;
};

struct Received {
    std::string topic, payload;
    int qos = 0;
    bool retained = false;
};

// A subscriber on its own library thread; everything it receives is kept in order.
class Subscriber {
  public:
    struct Tls {
        std::string ca, user, password;
    };
    Subscriber(int port, const std::string& pattern, const Tls* tls = nullptr) : pattern_(pattern) {
        mosquitto_lib_init();
        m_ = mosquitto_new(nullptr, true, this);
        mosquitto_int_option(m_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        if (tls) {
            mosquitto_tls_set(m_, tls->ca.c_str(), nullptr, nullptr, nullptr, nullptr);
            mosquitto_username_pw_set(m_, tls->user.c_str(), tls->password.c_str());
        }
        mosquitto_connect_callback_set(m_, [](mosquitto* m, void* obj, int rc) {
            auto* s = static_cast<Subscriber*>(obj);
            if (rc == 0) mosquitto_subscribe(m, nullptr, s->pattern_.c_str(), 1);
        });
        mosquitto_message_callback_set(m_, [](mosquitto*, void* obj, const mosquitto_message* msg) {
            auto* s = static_cast<Subscriber*>(obj);
            Received r;
            r.topic = msg->topic;
            r.payload.assign(static_cast<const char*>(msg->payload),
                             static_cast<size_t>(msg->payloadlen));
            r.qos = msg->qos;
            r.retained = msg->retain;
            std::lock_guard<std::mutex> lock(s->mu_);
            s->got_.push_back(r);
            s->cv_.notify_all();
        });
        connected_ = mosquitto_connect(m_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS;
        mosquitto_loop_start(m_);
    }
    ~Subscriber() {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, true);
        mosquitto_destroy(m_);
    }
    bool connected() const { return connected_; }
    std::vector<Received> All() {
        std::lock_guard<std::mutex> lock(mu_);
        return got_;
    }
    // Waits until a message matches (true) or the time is over.
    bool WaitFor(const std::function<bool(const Received&)>& match, int timeout_ms) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            for (const Received& r : got_)
                if (match(r)) return true;
            return false;
        });
    }

  private:
    std::string pattern_;
    mosquitto* m_ = nullptr;
    bool connected_ = false;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Received> got_;
};

// A field of a flat JSON object as text: a string's value without its quotes (no escapes in
// it), a number as written; "" when it is not there.
inline std::string Field(const std::string& json, const std::string& key) {
    const std::regex re("\"" + key + "\":(\"([^\"\\\\]*)\"|(-?[0-9]+))");
    std::smatch m;
    if (!std::regex_search(json, m, re)) return "";
    return m[2].matched ? m[2].str() : m[3].str();
}
