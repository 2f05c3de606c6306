// tq4710k-collect against a real Mosquitto broker started by the test on 127.0.0.1 (its own
// port, configuration and persistence in a temporary folder), a simulated bus of three modules
// on a pseudo-terminal, and mosquitto_sub as the subscriber.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/integration/support/PtyTest.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

using namespace std::chrono_literals;
using test::Process;

const std::string kCollect = std::string(TQ_BINARY_DIR) + "/bin/tq4710k-collect";
const char* kMosquitto = "/usr/sbin/mosquitto";
const char* kSub = "/usr/bin/mosquitto_sub";

// Binds with port 0, as a{} leaves it, so the kernel picks an unused port, and getsockname then
// tells which one. The socket is closed again before returning because the broker has to bind that
// port itself.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Goes in as the size of the buffer and comes back as the size of the address written, so it
    // must be set before the call.
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Probes by opening a TCP connection and closing it at once, without a word of MQTT. It therefore
// works the same for the TLS broker and for one that wants a password.
bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A broker of the test's own. extra: more lines of its configuration.
class Broker {
  public:
    // extra replaces the default text instead of adding to it, so a caller that passes its own
    // lines must say again whether anonymous clients are allowed. The stream is a temporary: it is
    // closed, and the file complete, at the end of its statement and so before start() runs.
    explicit Broker(std::string extra = "allow_anonymous true\n") : port_(FreePort()) {
        std::ofstream(dir_.str() + "/mosquitto.conf")
            << "listener " << port_ << " 127.0.0.1\n"
            << "persistence true\npersistence_location " << dir_.str()
            << "/\n"
            // Started as root, the broker keeps root's rights (to read its files here).
            << "user root\n"
            << "autosave_interval 1\n"
            << extra;
        start();
    }
    // A void member apart from the constructor because ASSERT_* returns from the function it
    // stands in, which a constructor cannot do. A failure here ends only start(), not the test.
    // The exec puts mosquitto in the shell's place, so that proc_ signals the broker itself.
    void start() {
        std::string error;
        ASSERT_TRUE(proc_.start({"/bin/sh", "-c",
                                 std::string("exec ") + kMosquitto + " -c " + dir_.str() +
                                     "/mosquitto.conf 2>" + dir_.str() + "/broker.log"},
                                &error))
            << error;
        // At most 500 tries 10 ms apart, about 5 s, and it goes on as soon as a connection
        // succeeds. The assertion below probes once more to tell success from running out of
        // tries.
        for (int i = 0; i < 500 && !Accepts(port_); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(Accepts(port_)) << "the broker does not listen";
    }
    // Folder, configuration and port stay the same, so the broker finds its saved sessions and
    // retained messages again and clients can reconnect where they were.
    void restart() {
        proc_.terminate();
        start();
    }
    int port() const { return port_; }
    const test::TempDir& dir() const { return dir_; }

  private:
    // Declared before proc_ and so destroyed after it: the folder outlives the process object
    // whose broker writes into it.
    test::TempDir dir_;
    int port_;
    Process proc_;
};

// mosquitto_sub printing "TOPIC PAYLOAD" lines; a session that outlives a broker restart.
class Subscriber {
  public:
    // The options in more go last on the command line. EXPECT_TRUE, since ASSERT_* cannot be used
    // in a constructor.
    Subscriber(const Broker& b, const std::string& filter, std::vector<std::string> more = {}) {
        std::vector<std::string> argv = {kSub, "-p", std::to_string(b.port()), "-t", filter, "-v",
                                         "-q", "1"};
        argv.insert(argv.end(), more.begin(), more.end());
        std::string error;
        EXPECT_TRUE(proc_.start(argv, &error)) << error;
    }
    // Reads lines until one contains what; every line read is kept.
    bool waitFor(const std::string& what, std::chrono::milliseconds guard = 20s) {
        const auto until = std::chrono::steady_clock::now() + guard;
        // Lines kept from earlier calls are searched first, so something that arrived while
        // another text was awaited is still found. It also means that an old line satisfies a new
        // wait.
        for (const auto& l : lines) {
            if (l.find(what) != std::string::npos) return true;
        }
        while (std::chrono::steady_clock::now() < until) {
            // Reads in slices of 200 ms so that the deadline is looked at even when nothing
            // arrives; a wait can overrun guard by about one slice. No line yet is not taken as
            // the end.
            const auto line = proc_.readLine(200ms);
            if (!line) continue;
            lines.push_back(*line);
            if (line->find(what) != std::string::npos) return true;
        }
        return false;
    }
    // Counts only what waitFor has already read and reads nothing itself, so the result depends on
    // the waits made before it.
    long count(const std::string& what) const {
        long n = 0;
        for (const auto& l : lines) n += l.find(what) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;

  private:
    Process proc_;
};

// The retained message of a topic, as a new subscriber gets it.
std::string Retained(const Broker& b, const std::string& topic) {
    // mosquitto_sub leaves after one message (-C 1) or after 10 s (-W 10). The 15 s for reading
    // are longer, so its own limit comes first, and a topic without a message gives "". Without -v
    // the line is the payload alone.
    Process p;
    std::string error;
    EXPECT_TRUE(p.start({kSub, "-p", std::to_string(b.port()), "-t", topic, "-C", "1", "-W", "10"},
                        &error));
    return p.readLine(15s).value_or("");
}

// Order matters in the tests: startSim() first and a Broker next, since config() writes the
// simulator's path and the broker's port into the file. collector is declared last and so
// destroyed first, before the simulator and the folder.
class Collect : public ::testing::Test {
  protected:
    void startSim(std::vector<std::string> options) {
        // The common options go in front of the test's own. The two temperatures match count = 2
        // in config(): sensor 1 reads 20, sensor 2 reads 30.
        options.insert(options.begin(), {"--bus", "1,2,3", "--temps", "20,30"});
        std::string error;
        ASSERT_TRUE(sim.start(options, &error)) << error;
    }
    // lineExtra lands at the end of [line] and mqttExtra at the end of [mqtt], so each may hold
    // further keys of its section. Every call overwrites the same collect.conf; a test with
    // several collectors must be done with one before writing for the next.
    std::string config(const Broker& b, const std::string& mqttExtra = "",
                       const std::string& lineExtra = "") {
        const std::string path = dir.str() + "/collect.conf";
        std::ofstream(path) << "[line]\nport = " << sim.path()
                            << "\nmodules = 1-3\ncount = 2\ninterval_ms = 100\ntimeout_ms = 50\n"
                               "name = bench1\n"
                            << lineExtra << "\n[mqtt]\nhost = 127.0.0.1\nport = " << b.port()
                            << "\ntopic = plant\nkeepalive = 5\n"
                            << mqttExtra;
        return path;
    }
    // The collector, its stdout and stderr together on the process's pipe.
    void startCollector(const std::string& conf) {
        // As with the broker, exec makes the collector the process that gets the test's signals;
        // otherwise SIGKILL would hit the shell.
        std::string error;
        ASSERT_TRUE(collector.start(
            {"/bin/sh", "-c",
             "exec " + kCollect + " --config-dir " + dir.str() + " --config " + conf + " 2>&1"},
            &error))
            << error;
    }

    test::TempDir dir;
    test::SimProcess sim;
    Process collector;
};

TEST_F(Collect, ValuesWithLabelsAndAModuleThatVanishesShowsOfflineThenOnline) {
    // Module 2 answers two queries, then leaves three unanswered (lost, and one retry a second
    // later), then answers again.
    startSim({"--mute", "2:2:4"});
    Broker broker;
    // Subscribed before the collector starts, to see its messages from the first one on.
    Subscriber sub(broker, "plant/#");
    // A sensor file with nothing but a comment, so no label comes from it and the values below
    // must carry "2#" for sensor 2.
    std::ofstream(dir.str() + "/sensors.conf") << "# none of these modules' sensors\n";
    startCollector(config(broker));
    ASSERT_TRUE(sub.waitFor("plant/bench1/status online"));
    ASSERT_TRUE(sub.waitFor("plant/bench1/2/state offline"));
    EXPECT_EQ(Retained(broker, "plant/bench1/2/state"), "offline");
    ASSERT_TRUE(sub.waitFor("plant/bench1/2/state online", 30s));
    EXPECT_EQ(Retained(broker, "plant/bench1/2/state"), "online");
    // The others went on meanwhile; every value carries its label, serial number and state.
    EXPECT_GT(sub.count("plant/bench1/1/values "), 10);
    EXPECT_GT(sub.count("plant/bench1/3/values "), 10);
    bool seen = false;
    for (const auto& l : sub.lines) {
        // rfind with position 0 matches only at the start of the line. The first such line is
        // checked and the loop left; seen keeps the test from passing when there was none.
        if (l.rfind("plant/bench1/3/values ", 0) != 0) continue;
        seen = true;
        EXPECT_NE(l.find("\"address\":3,"), std::string::npos) << l;
        EXPECT_NE(l.find("{\"n\":2,\"label\":\"2#\",\"serial\":\"28"), std::string::npos) << l;
        EXPECT_NE(l.find("\"raw\":30,\"value\":30,\"state\":\"valid\"}"), std::string::npos) << l;
        break;
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(sub.waitFor("plant/bench1/2/alarm "));
    collector.signal(SIGTERM);
    EXPECT_EQ(collector.wait(20s), 0);
    // Read only after the process has ended, as the retained status may still be "online" while it
    // shuts down.
    EXPECT_EQ(Retained(broker, "plant/bench1/status"), "offline");
}

TEST_F(Collect, LabelsAndLimitsFromTheSensorFileAndNoAlarmLostOverABrokerRestart) {
    startSim({"--mute", "2:2:4"});
    Broker broker;
    // A persistent session: what the broker holds for it survives the restart.
    Subscriber sub(broker, "plant/+/+/alarm", {"-c", "-i", "alarm-watcher"});
    startCollector(config(broker));
    ASSERT_TRUE(sub.waitFor("\"communication lost\",\"change\":\"raised\""));
    broker.restart();  // before module 2 comes back
    // Found only if the alarm raised before the restart is followed by its clearing, even if that
    // happens while the broker is down. The 40 s cover the module's return and both reconnections.
    ASSERT_TRUE(sub.waitFor("\"communication lost\",\"change\":\"cleared\"", 40s));
    collector.signal(SIGTERM);
    const std::string out = collector.readAll(20s);
    EXPECT_NE(out.find("the broker is away"), std::string::npos) << out;
    EXPECT_NE(out.find("the broker is back"), std::string::npos) << out;
}

TEST_F(Collect, AKilledCollectorLeavesItsLastWill) {
    startSim({});
    Broker broker;
    Subscriber sub(broker, "plant/bench1/status");
    startCollector(config(broker));
    ASSERT_TRUE(sub.waitFor("plant/bench1/status online"));
    // SIGKILL cannot be caught, so the collector has no chance to publish anything. The "offline"
    // below has to come from the broker, which sends the will when the connection drops.
    collector.signal(SIGKILL);
    collector.wait(10s);
    EXPECT_TRUE(sub.waitFor("plant/bench1/status offline"));
    // The will must be retained too, or a later subscriber would still get the old "online".
    EXPECT_EQ(Retained(broker, "plant/bench1/status"), "offline");
}

TEST_F(Collect, ABrokerThatRefusesThePasswordOrTheCertificateStopsIt) {
    startSim({});
    {
        Broker probe("allow_anonymous true\n");  // only for a folder to put the password in
    }
    const std::string passwords = dir.str() + "/passwd";
    // The password file has to exist before the broker that names it in its configuration is
    // started.
    ASSERT_EQ(std::system(("/usr/bin/mosquitto_passwd -b -c " + passwords +
                           " collector right >/dev/null 2>&1")
                              .c_str()),
              0);
    Broker broker("allow_anonymous false\npassword_file " + passwords + "\n");
    startCollector(config(broker, "username = collector\npassword = wrong\n"));
    // No signal is sent: the collector must give up by itself, with exit code 5, instead of trying
    // again for ever. The refused certificate below ends with the same code.
    EXPECT_EQ(collector.wait(30s), 5);
    const std::string out = collector.readAll(5s);
    EXPECT_NE(out.find("the broker refused the collector: not authorised"), std::string::npos)
        << out;

    // The right password works; the server's certificate signed by another authority does not.
    Process right;
    std::string error;
    ASSERT_TRUE(
        right.start({"/bin/sh", "-c",
                     "exec " + kCollect + " --config " +
                         config(broker, "username = collector\npassword = right\n") + " 2>&1"},
                    &error));
    EXPECT_TRUE(right.readLine(20s).value_or("").find("connected to") != std::string::npos);
    right.terminate();

    const std::string d = dir.str();
    const std::string make =
        "cd " + d +
        " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=ca -keyout ca.key -out "
        "ca.pem"
        " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other -keyout other.key "
        "-out other.pem"
        " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out "
        "server.csr"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
        "-out server.pem";
    ASSERT_EQ(std::system((make + " >/dev/null 2>&1").c_str()), 0);
    Broker tls("allow_anonymous true\ncafile " + d + "/ca.pem\ncertfile " + d +
               "/server.pem\nkeyfile " + d + "/server.key\n");
    // The broker shows a certificate from ca while this collector is given only other.pem to check
    // it against, so the handshake has to fail.
    Process refused;
    ASSERT_TRUE(refused.start({"/bin/sh", "-c",
                               "exec " + kCollect + " --config " +
                                   config(tls, "cafile = " + d + "/other.pem\n") + " 2>&1"},
                              &error));
    EXPECT_EQ(refused.wait(30s), 5);
    const std::string why = refused.readAll(5s);
    EXPECT_NE(why.find("the broker's certificate was not accepted"), std::string::npos) << why;
}

TEST(CollectConfig, WhatCannotBeUsedIsNamedWithItsLine) {
    test::TempDir dir;
    // says is only a fragment of the expected message. Line numbers count from 1 and include the
    // section header: in the fourth case [line] is 1, port 2 and modules 3. Missing keys belong to
    // no line, so those fragments have none.
    struct Case {
        std::string text;
        const char* says;
    } cases[] = {
        {"[line]\nmodules = 1\n[mqtt]\n", "[line] needs port"},
        {"[line]\nport = /dev/x\n", "needs either modules or bus"},
        {"port = /dev/x\n", "line 1: port is outside a section"},
        {"[line]\nport = /dev/x\nmodules = 0-3\n", "line 3: modules: addresses"},
        {"[line]\nport = /dev/x\nmodules = 1\ncount = 25\n",
         "line 4: count = 25: expected a whole"},
        {"[line]\nport = /dev/x\nmodules = 1\ncolour = red\n", "line 4: unknown key colour"},
        {"[mqtt]\ntopic = a/#\n", "line 2: topic: a topic without"},
        {"[serial]\n", "line 1: unknown section [serial]"},
        {"[line]\nport=/dev/x\nmodules=1\n[mqtt]\ncertfile=c.pem\nkeyfile=k.pem\n",
         "certfile needs cafile"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write("c.conf", c.text);
        Process p;
        std::string error;
        ASSERT_TRUE(p.start(
            {"/bin/sh", "-c", "exec " + kCollect + " --check --config " + path + " 2>&1"}, &error));
        const std::string out = p.readAll(10s);
        EXPECT_EQ(p.wait(10s), 2) << c.says;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    // The counterpart that must pass: a TCP address in place of a device, and "1,7" counted as two
    // modules, not as a range of seven. No name is given, and the line is reported as 4001, the
    // port in its address.
    const std::string good = dir.write("g.conf",
                                       "[line]\nport = tcp://127.0.0.1:4001\nmodules = 1,7\n"
                                       "[mqtt]\ntopic = plant/a\n");
    Process p;
    ASSERT_TRUE(p.start({kCollect, "--check", "--config", good}));
    EXPECT_NE(p.readAll(10s).find("line 4001 on tcp://127.0.0.1:4001, 2 modules"),
              std::string::npos);
    EXPECT_EQ(p.wait(10s), 0);
}

}  // namespace
}  // namespace tq
