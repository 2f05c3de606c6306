// The core and the simulator against independent Modbus peers over pseudo-terminals:
// mbpoll as master of the simulator, a libmodbus RTU slave answering the core's frames, and
// the core's transmit sequence and dispatcher against the simulator.
#include <gtest/gtest.h>
#include <modbus.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "link/Crc.h"
#include "link/HexText.h"
#include "tests/integration/support/PtyTest.h"

namespace tq {
namespace {

using namespace std::chrono_literals;

// Index i is sensor i + 1 in register i. The tests below also expect literal texts at indexes 0,
// 1, 3 and 23 (25.00, -1.00, 200.00, 7.00), so reordering the list breaks them.
const std::vector<double> kTemps = {25,   -1,    0.05,  200, -0.02, 21.5, 22.25, 0,
                                    -40,  85,    125,   -55, 36.6,  18,   19.99, 20.01,
                                    1.23, -9.87, 100.5, 3,   4,     5,    6,     7};

// The stream's default of six significant digits holds each value here exactly as written. A
// longer one would be rounded on the command line and could then differ from what Register()
// expects.
std::string TempsOption() {
    std::ostringstream s;
    for (std::size_t i = 0; i < kTemps.size(); ++i) s << (i ? "," : "") << kTemps[i];
    return s.str();
}

// Hundredths of a degree as a 16-bit two's complement number: -1 becomes -100, which is 65436
// unsigned. Rounding matters because a product such as 19.99 * 100 can land just below 1999, and a
// plain cast would cut it to 1998. The int16_t limits the range to -327.68..327.67.
std::uint16_t Register(double t) {
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(t * 100)));
}

// Runs mbpoll once against the device and returns reference -> value.
std::map<int, int> MbPoll(const std::string& device, const std::vector<std::string>& extra) {
    test::Process mbpoll;
    std::vector<std::string> argv{"/usr/bin/mbpoll", "-m", "rtu",  "-a", "1", "-b",
                                  "19200",           "-P", "none", "-t", "4"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-1", device});
    std::map<int, int> values;
    // A failed start gives an empty map, which the callers' size assertions turn into a test
    // failure.
    if (!mbpoll.start(argv)) return values;
    const std::string out = mbpoll.readAll(30s);
    EXPECT_EQ(mbpoll.wait(30s), 0) << out;
    // The match ends after the first number behind the reference, so a negative temperature is
    // taken as its unsigned register value, the form Register() returns.
    static const std::regex line(R"(^\[(\d+)\]:\s+(\d+))");
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line)) values[std::stoi(m[1])] = std::stoi(m[2]);
    }
    return values;
}

TEST(Peers, MbpollReadsTheTemperaturesTheSimulatorWasStartedWith) {
    test::SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--temps", TempsOption()}, &error)) << error;

    // References 1..24 are registers 0..23: register 0 starts at sensor 1.
    const auto all = MbPoll(sim.path(), {"-r", "1", "-c", "24"});
    // This has to be an assertion that stops the test: at() below throws for a reference that is
    // not in the map.
    ASSERT_EQ(all.size(), 24u);
    for (int i = 1; i <= 24; ++i) EXPECT_EQ(all.at(i), Register(kTemps[i - 1])) << "sensor " << i;

    // Zero-based register 2 starts at sensor 3.
    const auto two = MbPoll(sim.path(), {"-0", "-r", "2", "-c", "2"});
    // With -0 the printed references are zero-based too, so the keys are 2 and 3 and equal the
    // indexes into kTemps.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two.at(2), Register(kTemps[2]));
    EXPECT_EQ(two.at(3), Register(kTemps[3]));
    EXPECT_EQ(sim.stop(), 0);
}

// A libmodbus RTU slave at address 1 on one end of a null modem, on its own thread.
class LibmodbusSlave {
  public:
    // Each failure returns before the thread starts, which is what ok() reports; the destructor
    // frees whatever was made up to then.
    explicit LibmodbusSlave(const std::string& device) {
        ctx_ = modbus_new_rtu(device.c_str(), 19200, 'N', 8, 1);
        if (!ctx_) return;
        modbus_set_slave(ctx_, 1);
        // Registers 0..23 hold temperatures; 0x0B00 is the one the address change writes.
        map_ = modbus_mapping_new(0, 0, 0x0B01, 0);
        if (!map_ || modbus_connect(ctx_) != 0) return;
        // Makes modbus_receive give up after 100 ms without a request, so that serve() gets to
        // look at stop_. Without it the join in the destructor could wait forever on a quiet line.
        modbus_set_indication_timeout(ctx_, 0, 100000);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread uses ctx_ and map_ until it ends, so it is joined before either is freed.
    ~LibmodbusSlave() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (ctx_) {
            modbus_close(ctx_);
            modbus_free(ctx_);
        }
        if (map_) modbus_mapping_free(map_);
    }
    bool ok() const { return thread_.joinable(); }
    // Needs ok() to hold first, and an index of 0..0x0B00, as neither the map nor the range is
    // checked. The lock keeps the write apart from a reply being built in serve().
    void setRegister(int i, std::uint16_t v) {
        std::lock_guard lock(mu_);
        map_->tab_registers[i] = v;
    }
    std::uint16_t reg(int i) {
        std::lock_guard lock(mu_);
        return map_->tab_registers[i];
    }
    std::atomic<int> accepted{0};
    std::atomic<int> badCrc{0};

  private:
    void serve() {
        std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_) {
            // Waits without the lock, so the test can reach the registers while the line is idle.
            // A time-out returns -1 with another errno and counts as nothing.
            const int n = modbus_receive(ctx_, query);
            if (n > 0) {
                std::lock_guard lock(mu_);
                // Carries out the request as well as answering it: a write changes map_ here. The
                // count goes up under the same lock, after the reply is sent.
                modbus_reply(ctx_, query, n, map_);
                ++accepted;
            } else if (n < 0 && errno == EMBBADCRC) {
                ++badCrc;
            }
        }
    }
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    std::mutex mu_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(Peers, LibmodbusSlaveAcceptsTheCoresFramesAndTheCoreDecodesItsReplies) {
    test::NullModem cable;
    ASSERT_TRUE(cable.ok());
    LibmodbusSlave slave(cable.endA());
    ASSERT_TRUE(slave.ok()) << modbus_strerror(errno);
    for (int i = 0; i < 24; ++i) slave.setRegister(i, Register(kTemps[i]));

    test::PtyWindow w;
    w.load(cable.endB());
    ASSERT_TRUE(w.port.portOpen()) << w.port.lastError();

    // The register query of all 24 sensors: one receive event with 2 x 24 + 5 bytes.
    w.frm.txtStationID.Text = "1";
    w.frm.txtDataLength.Text = "24";
    const auto errorsBefore = w.frm.ErrNum;
    w.frm.comDoOnce_Click();
    EXPECT_EQ(w.frm.txtCommand.Text, "01 03 00 00 00 18 45 C0 ");
    ASSERT_TRUE(w.pumpUntil([&] { return !w.frm.lastReply.empty(); }));
    // Pumps on until 200 ms bring nothing more, so that a second event for the same reply would
    // still show in ErrNum.
    while (w.pump(200ms) > 0) {
    }
    EXPECT_EQ(w.frm.ErrNum - errorsBefore, 1) << "one event, no error marks";
    ASSERT_EQ(w.frm.lastReply.size(), 53u);
    EXPECT_TRUE(HasValidCrc({w.frm.lastReply.data(), 53}));
    EXPECT_EQ(w.frm.txtValue[0].Text, "25.00");
    EXPECT_EQ(w.frm.txtValue[1].Text, "-1.00");
    EXPECT_EQ(w.frm.txtValue[3].Text, "200.00");
    EXPECT_EQ(w.frm.txtValue[23].Text, "7.00");

    // The address change is a standard write of register 0x0B00: libmodbus echoes it.
    w.frm.txtSetID[0].Text = "1";
    w.frm.txtSetID[1].Text = "2";
    // Emptied so that the wait below ends on the echo and not at once on the 53 bytes of the query
    // before.
    w.frm.lastReply.clear();
    w.frm.cmdChangeID_Click();
    ASSERT_TRUE(w.pumpUntil([&] { return !w.frm.lastReply.empty(); }));
    EXPECT_EQ(CommandHexText(w.frm.lastReply), "01 06 0B 00 00 02 0A 2F ");
    EXPECT_EQ(slave.reg(0x0B00), 2);

    // The query and the write make two. The reg() call above must come first: it takes the lock
    // that serve() holds from before the reply until the count is raised, so the second request is
    // counted by now.
    EXPECT_EQ(slave.accepted, 2);
    EXPECT_EQ(slave.badCrc, 0);
}

TEST(Peers, CoreRegisterQueryAgainstTheSimulatorRaisesOneEventWithTheWholeReply) {
    // Replies in one piece and one byte at a time.
    for (const bool split : {false, true}) {
        // The shortest and the longest query used here, each with a fresh simulator and window so
        // that no state carries over.
        for (const int n : {1, 24}) {
            SCOPED_TRACE(std::string(split ? "split " : "") + std::to_string(n));
            test::SimProcess sim;
            std::vector<std::string> options{"--temps", TempsOption()};
            if (split) options.push_back("--split");
            std::string error;
            ASSERT_TRUE(sim.start(options, &error)) << error;
            test::PtyWindow w;
            w.load(sim.path());
            ASSERT_TRUE(w.port.portOpen()) << w.port.lastError();
            w.frm.txtStationID.Text = "1";
            w.frm.txtDataLength.Text = std::to_string(n);
            const auto errorsBefore = w.frm.ErrNum;
            w.frm.comDoOnce_Click();
            ASSERT_TRUE(w.pumpUntil([&] { return !w.frm.lastReply.empty(); }));
            while (w.pump(200ms) > 0) {
            }
            EXPECT_EQ(w.frm.ErrNum - errorsBefore, 1);
            // Address, function, byte count and two CRC bytes around two bytes a sensor: 7 bytes
            // for one sensor, 53 for 24.
            ASSERT_EQ(w.frm.lastReply.size(), static_cast<std::size_t>(2 * n + 5));
            EXPECT_TRUE(HasValidCrc(w.frm.lastReply));
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(w.frm.txtValue[i].ForeColor, kBlack) << i;
            }
            EXPECT_EQ(w.frm.txtValue[0].Text, "25.00");
            EXPECT_EQ(w.frm.statusImage, StatusImage::imgConnected);
            EXPECT_EQ(sim.stop(), 0);
        }
    }
}

}  // namespace
}  // namespace tq
