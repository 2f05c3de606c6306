/*
 * Keeps one mosquitto client connected and feeds it from a bounded queue. start() drives the first
 * connect on the caller's thread until the broker answers, and only then hands the socket to the
 * library's network thread. From there the callbacks report through atomics and a mutex-guarded
 * fault text, while publish(), flush() and stop() work on the queue and the announcement flags
 * without a lock and so belong on one thread. After a reconnect, flush() first renews the retained
 * "online" and then sends what was held.
 */
#include "collect/MqttLink.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "link/AtomicFile.h"

namespace tq::collect {
namespace {

void Say(const std::string& text) {
    std::fprintf(stderr, "tq4710k-collect: %s\n", text.c_str());
    std::fflush(stderr);
}

// The broker's refusals of a connect (MQTT 3.1.1 CONNACK codes).
std::string Refusal(int rc) {
    switch (rc) {
        case 1:
            return "the broker refused the connection: unacceptable protocol version";
        case 2:
            return "the broker refused the client id";
        case 3:
            return "the broker is unavailable";
        case 4:
            return "the broker refused the user name or password";
        case 5:
            return "the broker refused the collector: not authorised (its user name or password, "
                   "or its certificate)";
        default:
            return "the broker refused the connection (code " + std::to_string(rc) + ")";
    }
}

// Ties the library's global setup to the static in the constructor: it runs once, before the first
// client is made, and the cleanup runs at program exit.
struct LibInit {
    LibInit() { mosquitto_lib_init(); }
    ~LibInit() { mosquitto_lib_cleanup(); }
};

}  // namespace

MqttLink::MqttLink(const MqttConfig& config, std::string statusTopic)
    : config_(config), statusTopic_(std::move(statusTopic)), queue_(config.queue) {
    static LibInit init;
    // The client starts a clean session, and gets this as the pointer the static callbacks cast
    // back. On failure mosq_ stays null, which start() reports.
    mosq_ = mosquitto_new(config_.clientId.c_str(), true, this);
    if (!mosq_) return;
    mosquitto_connect_callback_set(mosq_, &MqttLink::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttLink::OnDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttLink::OnPublish);
    // The network thread waits 1 s before reconnecting, and longer after each failure, up to 30 s.
    mosquitto_reconnect_delay_set(mosq_, 1, 30, true);
}

MqttLink::~MqttLink() {
    if (mosq_) {
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }
}

// Runs inside start()'s loop for the first connect and on the network thread for later ones. A
// refusal leaves connected_ false and sets a fault that a later success does not clear.
void MqttLink::OnConnect(mosquitto*, void* self, int rc) {
    auto* link = static_cast<MqttLink*>(self);
    link->connectResult_ = rc;
    if (rc != 0) {
        std::lock_guard<std::mutex> lock(link->faultMutex_);
        link->fault_ = Refusal(rc);
        return;
    }
    link->connected_ = true;
}

void MqttLink::OnDisconnect(mosquitto*, void* self, int) {
    static_cast<MqttLink*>(self)->connected_ = false;
}

void MqttLink::OnPublish(mosquitto*, void* self, int) {
    auto* link = static_cast<MqttLink*>(self);
    if (link->inFlight_ > 0) --link->inFlight_;
}

bool MqttLink::start(int timeoutMs, std::string& error) {
    if (!mosq_) {
        error = "cannot make an MQTT client";
        return false;
    }
    // Credentials, TLS files and the will must all be set before the connect, which uses them. A
    // password file takes precedence over a password given directly.
    if (!config_.username.empty() || config_.password || config_.passwordFile) {
        std::string password = config_.password.value_or("");
        if (config_.passwordFile) {
            std::string why;
            if (!ReadFileLimited(*config_.passwordFile, 4096, password, &why)) {
                error = "cannot read password_file: " + why;
                return false;
            }
            // Editors end a file with a line break that is not part of the password: "secret\r\n"
            // becomes "secret".
            while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
                password.pop_back();
        }
        mosquitto_username_pw_set(mosq_, config_.username.c_str(), password.c_str());
    }
    if (config_.tls()) {
        // Mosquitto takes null, not an empty string, to mean that no client certificate or key is
        // given.
        const int rc =
            mosquitto_tls_set(mosq_, config_.cafile.c_str(), nullptr,
                              config_.certfile.empty() ? nullptr : config_.certfile.c_str(),
                              config_.keyfile.empty() ? nullptr : config_.keyfile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "the TLS files cannot be used (cafile " + config_.cafile +
                    (config_.certfile.empty() ? "" : ", certfile " + config_.certfile) +
                    "): " + mosquitto_strerror(rc);
            return false;
        }
    }
    const std::string offline = "offline";
    // The broker publishes this retained will if the connection ends without a proper disconnect,
    // so late subscribers see "offline" too.
    mosquitto_will_set(mosq_, statusTopic_.c_str(), static_cast<int>(offline.size()),
                       offline.data(), 1, true);
    const int rc =
        mosquitto_connect(mosq_, config_.host.c_str(), config_.portOrDefault(), config_.keepalive);
    const std::string where = config_.host + ":" + std::to_string(config_.portOrDefault());
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot connect to the broker at " + where + ": " +
                (rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc));
        if (rc == MOSQ_ERR_TLS) {
            error +=
                " (the broker's certificate was not accepted, or the broker refused the "
                "collector's)";
        }
        return false;
    }
    // The broker's answer (CONNACK), or the end of the TLS handshake, come through the loop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // connectResult_ stays at -1 until OnConnect runs, which happens inside mosquitto_loop here;
    // each pass waits at most 50 ms, so the deadline is checked often.
    while (connectResult_ < 0 && std::chrono::steady_clock::now() < until) {
        const int lrc = mosquitto_loop(mosq_, 50, 1);
        // A broker may close the connection right after refusing it. With the answer already in
        // connectResult_, the loop's error is passed over and the refusal is reported below.
        if (lrc != MOSQ_ERR_SUCCESS && lrc != MOSQ_ERR_NO_CONN && connectResult_ < 0) {
            error = "the broker at " + where + " closed the connection: " +
                    (lrc == MOSQ_ERR_TLS
                         ? std::string("TLS failed (the broker's certificate was not accepted, or "
                                       "the broker refused the collector's)")
                         : mosquitto_strerror(lrc));
            return false;
        }
    }
    if (connectResult_ < 0) {
        error = "the broker at " + where + " did not answer within " +
                std::to_string(timeoutMs / 1000) + " s";
        return false;
    }
    if (connectResult_ != 0) {
        error = Refusal(connectResult_) + " (" + where + ")";
        return false;
    }
    mosquitto_loop_start(mosq_);
    flush();
    return true;
}

// Success means that the library took the message, not that the broker has it; inFlight_ follows
// the QoS 1 messages for stop().
bool MqttLink::send(const Message& m) {
    const int rc =
        mosquitto_publish(mosq_, nullptr, m.topic.c_str(), static_cast<int>(m.payload.size()),
                          m.payload.data(), m.qos, m.retain);
    if (rc != MOSQ_ERR_SUCCESS) return false;
    if (m.qos > 0) ++inFlight_;
    ++published_;
    return true;
}

void MqttLink::publish(Message m) {
    // A new message goes straight out only when nothing is held, so it cannot overtake older ones,
    // and only after "online" has been announced.
    if (connected_ && queue_.empty() && announced_ && send(m)) return;
    queue_.push(std::move(m));
}

void MqttLink::flush() {
    if (!connected_) {
        // Only the first call of an outage gets in here, as announced_ is cleared just below; the
        // notice is thus given once.
        if (!wasAway_ && announced_) {
            Say("the broker is away: polling goes on, holding up to " +
                std::to_string(config_.queue) + " messages (alarm events first)");
            wasAway_ = true;
        }
        // The will may have replaced the retained status with "offline", so "online" has to be
        // sent again after each reconnect.
        announced_ = false;
        return;
    }
    if (!announced_) {
        Message online{Message::Kind::State, statusTopic_, "online", 1, true};
        // announced_ stays false on failure, so the next call tries again before any held message
        // goes out.
        if (!send(online)) return;
        announced_ = true;
        if (wasAway_) {
            Say("the broker is back: publishing " + std::to_string(queue_.size()) +
                " held messages (" + std::to_string(queue_.droppedValues()) +
                " values thinned out, " + std::to_string(queue_.droppedAlarms()) +
                " alarm events dropped so far)");
            wasAway_ = false;
        }
    }
    // A bounded share a call, so that the polling is not held up by a long catch-up.
    for (int i = 0; i < 2000 && !queue_.empty() && connected_; ++i) {
        Message m = queue_.pop();
        if (!send(m)) {
            queue_.putBack(std::move(m));
            break;
        }
    }
}

std::string MqttLink::fault() const {
    // The network thread may be writing the string in OnConnect.
    std::lock_guard<std::mutex> lock(faultMutex_);
    return fault_;
}

void MqttLink::stop(int timeoutMs) {
    if (!mosq_) return;
    if (connected_) {
        flush();
        // A proper disconnect makes the broker discard the will, so "offline" has to be published
        // explicitly.
        send(Message{Message::Kind::State, statusTopic_, "offline", 1, true});
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The network thread does the sending and takes in the acknowledgements, so it must still
        // be running here; a lost connection or the deadline ends the wait.
        while (inFlight_ > 0 && connected_ && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        mosquitto_disconnect(mosq_);
    }
    mosquitto_loop_stop(mosq_, true);
}

}  // namespace tq::collect
