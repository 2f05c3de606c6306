#pragma once
// The collector's connection to its MQTT broker (libmosquitto, its network thread): publishes
// while connected and holds what it cannot publish in the bounded queue until the broker is
// back; a Last Will marks the collector offline when it dies; a broker that refuses the
// collector (its name, password or certificate) is a fault that ends it.
#include <atomic>
#include <mutex>
#include <string>

#include "collect/CollectConfig.h"
#include "collect/PublishQueue.h"

struct mosquitto;

namespace tq::collect {

class MqttLink {
  public:
    // statusTopic: retained "online" once connected, and the Last Will's "offline".
    MqttLink(const MqttConfig& config, std::string statusTopic);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Connects (once, waiting for the broker's answer up to timeoutMs) and starts the network
    // thread, which reconnects by itself from then on. False and the reason when the broker
    // cannot be reached or refuses the collector.
    bool start(int timeoutMs, std::string& error);
    // Publishes now, or holds the message while the broker is away.
    void publish(Message m);
    // Publishes what was held, once the broker is back; says so on stderr as it goes away and
    // comes back. Call often from the thread that publishes.
    void flush();
    // A refusal after a reconnect (the broker changed its mind about the collector): the
    // reason, empty while there is none.
    std::string fault() const;
    // Marks the collector offline, waits up to timeoutMs for what is under way, disconnects.
    void stop(int timeoutMs);

    bool connected() const { return connected_; }
    const PublishQueue& queue() const { return queue_; }
    std::uint64_t published() const { return published_; }

  private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    bool send(const Message& m);

    MqttConfig config_;
    std::string statusTopic_;
    mosquitto* mosq_ = nullptr;
    std::atomic<bool> connected_{false};
    std::atomic<int> connectResult_{-1};  // the broker's answer to the last connect
    std::atomic<int> inFlight_{0};        // QoS 1 messages not yet acknowledged
    bool wasAway_ = false;
    bool announced_ = false;  // "online" published since the last connect
    PublishQueue queue_;
    std::uint64_t published_ = 0;
    mutable std::mutex faultMutex_;
    std::string fault_;
};

}  // namespace tq::collect
