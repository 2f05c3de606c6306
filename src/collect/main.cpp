// tq4710k-collect: polls the modules of one line (a serial port or a device server) with the
// line scheduler and publishes every reply's values, each module's state and every alarm
// event to an MQTT broker, headless (a systemd service: tq4710k-collect@NAME.service).
//
// Topics, under the configured root and the line's name:
//   ROOT/LINE/status          "online" (retained) while the collector runs; its Last Will and
//                             its end say "offline"
//   ROOT/LINE/ADDR/state      "online" or "offline" (retained): the module answers or not
//   ROOT/LINE/ADDR/values     each reply (JSON: every sensor's label, serial number, raw and
//                             calibrated value and state)
//   ROOT/LINE/ADDR/alarm      each alarm event (JSON, QoS 1)
// and, with discovery set, Home Assistant's discovery messages (retained) for every sensor.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "bus/BusJson.h"
#include "cli/BusPoll.h"
#include "cli/Commands.h"
#include "cli/Session.h"
#include "collect/CollectConfig.h"
#include "collect/CollectOptions.h"
#include "collect/MqttLink.h"
#include "install/ConfigDir.h"
#include "install/Version.h"
#include "link/AtomicFile.h"

namespace {

using namespace tq;
using namespace tq::collect;

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;   // bad usage, a configuration that cannot be used
constexpr int kExitPort = 3;    // the line's port cannot be opened, or went away
constexpr int kExitBroker = 5;  // the broker cannot be reached at the start, or refuses us

std::atomic<bool> gStop{false};
extern "C" void OnSignal(int) {
    gStop = true;
}

void Say(const std::string& text) {
    std::fprintf(stderr, "tq4710k-collect: %s\n", text.c_str());
    std::fflush(stderr);
}

// Home Assistant: a sensor entity for every position of every module, its state the value of
// that sensor in the module's values, available while the module is online.
void Discovery(MqttLink& mqtt, const CollectConfig& c, const Watch& watch) {
    if (c.mqtt.discovery.empty()) return;
    for (std::size_t k = 0; k < watch.moduleCount(); ++k) {
        const std::string addr = std::to_string(watch.address(k));
        const std::string base = c.mqtt.topic + "/" + c.line.name + "/" + addr;
        const std::string device = "tq4710k_" + c.line.name + "_" + addr;
        for (std::size_t i = 0; i < watch.readings(k).size(); ++i) {
            const std::string n = std::to_string(i + 1);
            const std::string id = device + "_" + n;
            const std::string payload =
                "{\"name\":" + JsonText(watch.label(k, static_cast<int>(i) + 1)) +
                ",\"unique_id\":" + JsonText(id) +
                ",\"state_topic\":" + JsonText(base + "/values") + ",\"value_template\":" +
                JsonText("{{ value_json.sensors[" + std::to_string(i) + "].value }}") +
                ",\"unit_of_measurement\":\"\xC2\xB0"
                "C\",\"device_class\":\"temperature\","
                "\"state_class\":\"measurement\",\"availability_topic\":" +
                JsonText(base + "/state") +
                ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\","
                "\"device\":{\"identifiers\":[" +
                JsonText(device) + "],\"name\":" + JsonText("TQ4710K " + c.line.name + " " + addr) +
                ",\"model\":\"TQ4710K\"}}";
            mqtt.publish(Message{Message::Kind::State,
                                 c.mqtt.discovery + "/sensor/" + id + "/config", payload, 1, true});
        }
    }
}

int Run(const std::vector<std::string>& args) {
    const CollectOptions o = ParseCollectOptions(args);
    if (!o.error.empty()) {
        Say(o.error + "\nTry 'tq4710k-collect --help'.");
        return kExitUsage;
    }
    if (o.help) {
        std::fputs(CollectManual(), stdout);
        return kExitOk;
    }
    if (o.version) {
        std::printf("tq4710k-collect %s\n", tq::kVersion);
        return kExitOk;
    }
    const std::optional<std::string>& configFile = o.configFile;
    const std::optional<std::string>& configDir = o.configDir;
    const bool check = o.check, verbose = o.verbose;
    std::string text, error;
    if (!ReadFileLimited(*configFile, 1 << 20, text, &error)) {
        Say("cannot read the configuration: " + error);
        return kExitUsage;
    }
    auto config = ParseCollectConfig(text, error);
    if (!config) {
        Say(*configFile + " " + error);
        return kExitUsage;
    }
    const CollectConfig& c = *config;
    const std::string folder = ConfigDir(configDir.value_or(""));
    std::vector<BusModule> modules;
    if (c.line.bus) {
        auto read = cli::ReadBusFile(*c.line.bus, c.line.count, error);
        if (!read) {
            Say("bus " + error);
            return kExitUsage;
        }
        modules = std::move(*read);
    } else {
        for (int a : c.line.modules) modules.push_back({a, c.line.count});
    }
    cli::Session::SetProgramName("tq4710k-collect");
    auto sensors = cli::LoadSensors(c.line.sensors, folder, error);
    if (!sensors) {
        Say("sensors " + error);
        return kExitUsage;
    }
    if (check) {
        std::printf(
            "%s: line %s on %s, %zu modules, %zu sensors named; broker %s:%d, topics %s/%s/...\n",
            configFile->c_str(), c.line.name.c_str(), c.line.port.c_str(), modules.size(),
            sensors->sensors.size(), c.mqtt.host.c_str(), c.mqtt.portOrDefault(),
            c.mqtt.topic.c_str(), c.line.name.c_str());
        return kExitOk;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const std::string lineTopic = c.mqtt.topic + "/" + c.line.name;
    MqttLink mqtt(c.mqtt, lineTopic + "/status");
    if (!mqtt.start(10000, error)) {
        Say(error);
        return kExitBroker;
    }
    Say("connected to " + c.mqtt.host + ":" + std::to_string(c.mqtt.portOrDefault()) +
        ", publishing under " + lineTopic);

    cli::Invocation inv;
    inv.port = c.line.port;
    inv.baud = c.line.baud;
    inv.timeoutMs = c.line.timeoutMs;
    inv.verbose = verbose;
    if (configDir) inv.configDir = configDir;
    inv.command = cli::Command::Poll;
    inv.address = modules.front().address;
    cli::Session session(inv);
    if (const int code = session.open(); code != cli::kExitOk) {
        mqtt.stop(2000);
        return code == cli::kExitUsage ? kExitUsage : kExitPort;
    }
    const auto staleAfter = std::max<std::chrono::steady_clock::duration>(
        3 * std::chrono::milliseconds(c.line.intervalMs), std::chrono::seconds(2));
    Watch watch({staleAfter, 1000}, std::move(*sensors));
    for (const BusModule& m : modules) watch.addModule(m.address, m.count);
    // Every position's serial number: published with its values, and the key of its label.
    cli::BindSerials(session, modules, watch);
    session.finish();
    Discovery(mqtt, c, watch);

    const std::string port = session.portName();
    const auto topicOf = [&](int address, const char* leaf) {
        return lineTopic + "/" + std::to_string(address) + "/" + leaf;
    };
    watch.onAlarm = [&](const AlarmEvent& e) {
        mqtt.publish(Message{Message::Kind::Alarm, topicOf(e.alarm.address, "alarm"),
                             AlarmJson(port, e), 1, false});
    };
    cli::BusEvents events;
    std::string fault;
    events.stop = [&] {
        if (fault.empty()) fault = mqtt.fault();
        return gStop.load() || !fault.empty();
    };
    events.idle = [&] { mqtt.flush(); };
    events.state = [&](std::size_t k, BusState state, const Stamp&) {
        if (state == BusState::Unknown) return;
        if (state == BusState::Lost) {
            Say(port + " " + std::to_string(modules[k].address) +
                ": no answer; asked less often until it answers again");
        }
        mqtt.publish(Message{Message::Kind::State, topicOf(modules[k].address, "state"),
                             state == BusState::Online ? "online" : "offline", 1, true});
    };
    events.reply = [&](const BusReply& r, const Stamp& now) {
        if (r.exception) return;
        mqtt.publish(Message{Message::Kind::Value, topicOf(r.address, "values"),
                             ReplyJson(port, watch, r.module, r.rtt, now.wall), 0, false});
    };
    cli::BusRunOptions run;
    run.interval = std::chrono::milliseconds(c.line.intervalMs);
    run.forever = true;
    run.margin = std::chrono::milliseconds(c.line.timeoutMs);
    const cli::BusRunResult result = cli::RunBus(session, modules, watch, run, events);
    if (!fault.empty()) {
        Say(fault + "; the collector stops");
        mqtt.stop(2000);
        return kExitBroker;
    }
    mqtt.stop(5000);
    if (result.end == BusEnd::PortLost) {
        Say("the line's port went away: " + result.problem);
        return kExitPort;
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
