#pragma once
// The configuration of tq4710k-collect: one line of modules and the MQTT broker it publishes
// to, an INI file (one per collector; the systemd unit tq4710k-collect@NAME.service reads
// /etc/tq4710k/collect-NAME.conf):
//
//   [line]
//   port = /dev/ttyUSB0          # COMn (ports.map), a device path or tcp://HOST:PORT
//   baud = 19200
//   modules = 1,7,9              # or: bus = /etc/tq4710k/bus.txt (ADDR[:N] lines, scan's output)
//   count = 24                   # registers of each module (1..24)
//   interval_ms = 1000           # between the starts of rounds
//   timeout_ms = 100             # beyond a reply's own time on the line
//   name = line1                 # the line's topic level (default: the port's last name)
//   sensors = /etc/tq4710k/sensors.conf
//
//   [mqtt]
//   host = 127.0.0.1
//   port = 1883                  # 8883 with TLS
//   client_id = tq4710k-line1    # default: tq4710k-NAME
//   username = collector
//   password = secret            # or: password_file = /etc/tq4710k/mqtt.pass
//   cafile = /etc/ssl/certs/plant-ca.pem   # TLS when given; certfile and keyfile for a
//   certfile = ...                          # client certificate
//   keyfile = ...
//   topic = tq4710k/plant1       # the root of the topic tree
//   keepalive = 30
//   queue = 10000                # messages held while the broker is away
//   discovery = homeassistant    # Home Assistant's discovery prefix; empty: none
//
// '#' and ';' begin comments; a key outside its section or unknown is refused with its line.
#include <optional>
#include <string>
#include <vector>

namespace tq::collect {

struct LineConfig {
    std::string port;
    std::optional<int> baud;
    std::vector<int> modules;
    std::optional<std::string> bus;
    int count = 24;
    int intervalMs = 1000;
    int timeoutMs = 100;
    std::string name;
    std::optional<std::string> sensors;
};

struct MqttConfig {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: 1883, or 8883 with TLS
    std::string clientId;
    std::string username;
    std::optional<std::string> password;
    std::optional<std::string> passwordFile;
    std::string cafile, certfile, keyfile;
    std::string topic = "tq4710k";
    int keepalive = 30;
    std::size_t queue = 10000;
    std::string discovery;
    bool tls() const { return !cafile.empty(); }
    int portOrDefault() const { return port ? port : tls() ? 8883 : 1883; }
};

struct CollectConfig {
    LineConfig line;
    MqttConfig mqtt;
};

// Reads the text of a configuration; nullopt and the reason, naming the line, when it cannot be
// used.
std::optional<CollectConfig> ParseCollectConfig(const std::string& text, std::string& error);

// A topic level made of the name: '/', '+', '#' and control characters become '_'.
std::string TopicLevel(const std::string& name);

}  // namespace tq::collect
