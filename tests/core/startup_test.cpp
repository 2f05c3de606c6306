// Start-up: comm.set, the configuration of the port and the selection of the stored port.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/CommSet.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

using namespace std::string_literals;
using Ops = std::vector<std::string>;

TEST(CommSetReader, FieldRules) {
    struct Case {
        std::string text;
        int port, rate;
    };
    // The two fields may be parted by blanks, a tab or one comma with blanks around it, and
    // leading zeros do not change the value: 004 is 4. After the rate, a blank or a line end
    // closes the field and the rest is ignored. The last row holds the largest values accepted,
    // 32767 for the port and 2147483647 for the rate.
    const std::vector<Case> good = {{"4,19200\r\n", 4, 19200},
                                    {"4,19200", 4, 19200},
                                    {"  4,  19200\r\n", 4, 19200},
                                    {"4 19200\r\n", 4, 19200},
                                    {"4 , 19200\r\n", 4, 19200},
                                    {"\t3,\t38400\n", 3, 38400},
                                    {"2,0\r\n", 2, 0},
                                    {"004,09600\r\n", 4, 9600},
                                    {"4,19200 extra\r\n", 4, 19200},
                                    {"4,19200\r\nnext line", 4, 19200},
                                    {"32767,2147483647\r\n", 32767, 2147483647}};
    for (const auto& c : good) {
        const auto s = ParseCommSet(c.text);
        ASSERT_TRUE(s.has_value()) << c.text;
        EXPECT_EQ(s->port, c.port) << c.text;
        EXPECT_EQ(s->rate, c.rate) << c.text;
    }
    // Both fields must stand on the first line as plain digits: no sign, no fraction, no letter
    // touching a digit. Two commas in a row leave the rate empty, which is refused and not
    // skipped. 32768 and 2147483648 are one above the limits, and the very long numbers must be
    // refused without wrapping round to a value in range.
    const std::vector<std::string> bad = {"",
                                          "\r\n",
                                          "4",
                                          "4\r\n",
                                          "4,",
                                          "4,\r\n",
                                          "4,,19200",
                                          ",19200",
                                          "4\r\n19200",
                                          "abc",
                                          "COM4,19200",
                                          "4,19200x",
                                          "4;19200",
                                          "4.5,19200",
                                          "-4,19200",
                                          "4,-19200",
                                          "+4,19200",
                                          "32768,19200",
                                          "4,2147483648",
                                          "99999999999999999999999,1",
                                          "4," + std::string(10000, '9'),
                                          "4\0,19200"s,
                                          "\0"s,
                                          "\xEF\xBC\x94,19200"};
    for (const auto& t : bad) EXPECT_FALSE(ParseCommSet(t).has_value()) << t;
}

TEST(CommSetReader, PathAndText) {
    // A slash at the end of the directory is not doubled, and an empty directory gives the bare
    // name, relative to the working directory.
    EXPECT_EQ(CommSetPath("/opt/tq"), "/opt/tq/comm.set");
    EXPECT_EQ(CommSetPath("/opt/tq/"), "/opt/tq/comm.set");
    EXPECT_EQ(CommSetPath(""), "comm.set");
    EXPECT_EQ(CommSetText(4, 19200), "4,19200\r\n");
    const std::string bytes = CommSetText(4, 19200);
    // Comparing the bytes pins down the separator and the CR LF line end, with no blank and no NUL
    // after them.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()),
              (Bytes{0x34, 0x2C, 0x31, 0x39, 0x32, 0x30, 0x30, 0x0D, 0x0A}));
}

// ---- Start-up with a usable comm.set -----------------------------------------------------

struct GoodStart {
    // One stored file and the state it must lead to. The port and rate are those in use after
    // start-up, which may differ from the file: "2,0" stores the rate 0 and ends up at 9600.
    std::string file;
    int port;
    int rate;
    int rateIndex;  // -1: no entry selected
};

class StartupGood : public ::testing::TestWithParam<GoodStart> {};

TEST_P(StartupGood, OpensTheStoredPortAtTheStoredRate) {
    const GoodStart& c = GetParam();
    test::Harness h;
    h.load(c.file);
    const FrmMain& f = h.frm;

    EXPECT_EQ(f.CommNum, c.port);
    EXPECT_EQ(f.CommRate, c.rate);
    // Entry 0 of the list is COM1, so a port's index is its number less one: COM4 is entry 3.
    EXPECT_EQ(f.Combo1.ListIndex, c.port - 1);
    EXPECT_EQ(f.Combo1.Text, "COM" + std::to_string(c.port));
    EXPECT_EQ(f.Combo2.ListIndex, c.rateIndex);
    // A rate the list lacks selects nothing, and the box goes on showing 19200. For "5,4800" the
    // port runs at 4800 all the same, so the rate in use must be taken from CommRate, not from
    // this text.
    EXPECT_EQ(f.Combo2.Text, c.rateIndex < 0 ? "19200" : std::to_string(c.rate));
    EXPECT_TRUE(h.port.portOpen());
    EXPECT_EQ(h.port.commPort(), c.port);
    EXPECT_EQ(h.port.settings, std::to_string(c.rate) + ",N,8,1");
    EXPECT_EQ(h.port.rThreshold(), 1);
    EXPECT_EQ(h.port.inputMode(), 1);
    EXPECT_TRUE(f.PortOK);
    EXPECT_EQ(f.statusImage, StatusImage::imgConnected);
    EXPECT_EQ(f.txtStationID.Text, "1");
    EXPECT_EQ(f.MaxSensor, 24);
    EXPECT_TRUE(f.PictureShow.Visible);
    EXPECT_FALSE(f.TXTSN.Visible);
    EXPECT_EQ(f.CmdState, 0);
    EXPECT_TRUE(h.dialogs.boxes.empty());
    EXPECT_EQ(h.dir.read("comm.set"), c.file);  // start-up never writes it
}

INSTANTIATE_TEST_SUITE_P(Files, StartupGood,
                         ::testing::Values(GoodStart{"4,19200\r\n", 4, 19200, 1},
                                           GoodStart{"3,38400\r\n", 3, 38400, 2},
                                           GoodStart{"2,0\r\n", 2, 9600, 0},
                                           GoodStart{"5,4800\r\n", 5, 4800, -1},
                                           GoodStart{"16,9600\r\n", 16, 9600, 0}));

// The whole log is compared, so one access more, one less or two swapped fail the test. The
// entries with a question mark are queries of the port's state. The number and the settings appear
// twice because the selection sets them again before it opens the port.
TEST(Startup, StepsReachThePortInOrder) {
    test::Harness h;
    h.load("4,19200\r\n");
    EXPECT_EQ(h.port.log,
              (Ops{// configuration
                   "CommPort=4", "InputMode=1", "InputLen=0", "InBufferCount=0", "OutBufferCount=0",
                   "SThreshold=0", "RThreshold=1", "InputMode=1", "Settings=19200,N,8,1",
                   // the selection of COM4 runs the port selection
                   "PortOpen?", "CommPort=4", "Settings=19200,N,8,1", "PortOpen?", "PortOpen=true",
                   "RThreshold=1", "InputMode=1",
                   // the status image tells the port's state
                   "PortOpen?"}));
}

// ---- Start-up without a usable comm.set or port ------------------------------------------

struct BadStart {
    // One start that must leave the port closed. PortOK is no sign of an open port here: it tells
    // whether the port selection ran through, so it can be true while the port is shut.
    const char* name;
    std::function<void(test::Harness&)> prepare;  // writes comm.set, configures the port
    int port;                                     // CommNum afterwards
    int rate;                                     // CommRate afterwards
    bool portOK;
    int portIndex;  // Combo1.ListIndex afterwards
};

// Stores the bytes as comm.set in the harness's own directory; it must run before Form_Load, which
// reads the file.
void File(test::Harness& h, const std::string& bytes) {
    h.dir.write("comm.set", bytes);
}

// Up to "IsADirectory" no setting is taken from the file, so the port stays 0 and the rate 9600.
// The later rows have a readable file, and its port and rate are kept even though the port does
// not open. "TooLarge" starts with a valid line: it is the 100000 blanks after it that make the
// file unusable.
const BadStart kBadStarts[] = {
    {"Missing", [](test::Harness&) {}, 0, 9600, false, -1},
    {"Empty", [](test::Harness& h) { File(h, ""); }, 0, 9600, false, -1},
    {"Garbage", [](test::Harness& h) { File(h, "\x01\xFFgarbage\r\n"); }, 0, 9600, false, -1},
    {"NoSecondField", [](test::Harness& h) { File(h, "4\r\n"); }, 0, 9600, false, -1},
    {"PortTooLarge", [](test::Harness& h) { File(h, "70000,19200\r\n"); }, 0, 9600, false, -1},
    {"RateTooLarge", [](test::Harness& h) { File(h, "4,99999999999\r\n"); }, 0, 9600, false, -1},
    {"Negative", [](test::Harness& h) { File(h, "-4,19200\r\n"); }, 0, 9600, false, -1},
    {"TooLarge", [](test::Harness& h) { File(h, "4,19200\r\n" + std::string(100000, ' ')); }, 0,
     9600, false, -1},
    {"IsADirectory",
     [](test::Harness& h) { std::filesystem::create_directory(h.dir.path() / "comm.set"); }, 0,
     9600, false, -1},
    // Accepted by the port, but no entry of the list names it.
    {"PortNotInTheList", [](test::Harness& h) { File(h, "17,19200\r\n"); }, 17, 19200, false, -1},
    {"PortZero", [](test::Harness& h) { File(h, "0,38400\r\n"); }, 0, 38400, false, -1},
    // The port refuses the number: COM5 must not open the port it still holds (COM1).
    {"PortRefused",
     [](test::Harness& h) {
         File(h, "5,19200\r\n");
         h.port.refusedPorts = {5};
     },
     5, 19200, false, -1},
    {"SettingsRefused",
     [](test::Harness& h) {
         File(h, "4,19200\r\n");
         h.port.refuseSettings = true;
     },
     4, 19200, false, -1},
    // The port selection runs, the open fails silently and PortOK is still set.
    {"PortCannotOpen",
     [](test::Harness& h) {
         File(h, "4,19200\r\n");
         // COM4 is in the list, so the selection runs and entry 3 is chosen; only the opening
         // itself fails.
         h.port.absentPorts = {4};
     },
     4, 19200, true, 3},
};

class StartupBad : public ::testing::TestWithParam<BadStart> {};

TEST_P(StartupBad, FinishesQuietlyWithThePortClosed) {
    const BadStart& c = GetParam();
    test::Harness h;
    // The refusals and the file must be in place before Form_Load, because that call does the
    // whole start-up.
    c.prepare(h);
    h.frm.Form_Load();
    const FrmMain& f = h.frm;

    EXPECT_EQ(f.CommNum, c.port);
    EXPECT_EQ(f.CommRate, c.rate);
    EXPECT_EQ(f.PortOK, c.portOK);
    EXPECT_EQ(f.Combo1.ListIndex, c.portIndex);
    // The box shows COM4 in every row, even where no entry is selected or CommNum is 17, so its
    // text does not tell which port is set.
    EXPECT_EQ(f.Combo1.Text, "COM4");
    EXPECT_FALSE(h.port.portOpen());
    // The log records the attempt to open, not its success. Where the selection ran there is
    // exactly one attempt, and it failed; in the other rows the port must not even be tried.
    EXPECT_EQ(std::count(h.port.log.begin(), h.port.log.end(), "PortOpen=true"), c.portOK ? 1 : 0);
    EXPECT_EQ(f.statusImage, StatusImage::imgNotConnected);
    EXPECT_TRUE(h.dialogs.boxes.empty());
    EXPECT_EQ(f.txtStationID.Text, "1");
    EXPECT_EQ(f.MaxSensor, 24);
    EXPECT_EQ(h.port.rThreshold(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupBad, ::testing::ValuesIn(kBadStarts),
                         [](const auto& info) { return std::string(info.param.name); });

// The one start-up of the window and the command-line tool, on settings its caller gives:
// it says how it left the port, and a port the list does not name opens only when asked,
// by the port selection's own steps.
TEST(Startup, StartUpSaysHowItLeftThePort) {
    // Here openUnlisted is the second argument of StartUp: whether a port without an entry in the
    // list may be opened. COM17 at 38400 stands in the table with both values and gives NotListed
    // or Open accordingly.
    struct Case {
        const char* name;
        std::optional<CommSetting> settings;
        std::function<void(test::Harness&)> prepare;
        bool openUnlisted;
        StartupPort result;
        bool open;
    };
    // For the cases where the port behaves normally and needs no preparation.
    auto none = [](test::Harness&) {};
    const std::vector<Case> cases = {
        {"listed", CommSetting{4, 19200}, none, false, StartupPort::Open, true},
        {"no settings", std::nullopt, none, true, StartupPort::NoSettings, false},
        {"number refused", CommSetting{5, 19200},
         [](test::Harness& h) { h.port.refusedPorts = {5}; }, true, StartupPort::NumberRefused,
         false},
        {"settings refused", CommSetting{4, 19200},
         [](test::Harness& h) { h.port.refuseSettings = true; }, true, StartupPort::SettingsRefused,
         false},
        {"not listed", CommSetting{17, 38400}, none, false, StartupPort::NotListed, false},
        {"not listed, opened", CommSetting{17, 38400}, none, true, StartupPort::Open, true},
        {"cannot open", CommSetting{4, 19200}, [](test::Harness& h) { h.port.absentPorts = {4}; },
         false, StartupPort::OpenFailed, false},
        {"unlisted cannot open", CommSetting{17, 19200},
         [](test::Harness& h) { h.port.absentPorts = {17}; }, true, StartupPort::OpenFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh harness, since refused ports, an open port and the chosen entries
        // would carry over into the next one.
        test::Harness h;
        c.prepare(h);
        // The settings are handed over directly, so no comm.set is needed; std::nullopt takes the
        // place of a file that gave none.
        EXPECT_EQ(h.frm.StartUp(c.settings, c.openUnlisted), c.result);
        EXPECT_EQ(h.port.portOpen(), c.open);
        EXPECT_EQ(h.frm.statusImage,
                  c.open ? StatusImage::imgConnected : StatusImage::imgNotConnected);
    }

    test::Harness h;
    ASSERT_EQ(h.frm.StartUp(CommSetting{17, 38400}, true), StartupPort::Open);
    // These are the same steps in the same order as for COM4 in StepsReachThePortInOrder, with
    // only the number and the rate changed. A change to the port selection's steps has to show in
    // both lists.
    EXPECT_EQ(h.port.log,
              (Ops{"CommPort=17", "InputMode=1", "InputLen=0", "InBufferCount=0",
                   "OutBufferCount=0", "SThreshold=0", "RThreshold=1", "InputMode=1",
                   "Settings=38400,N,8,1", "PortOpen?", "CommPort=17", "Settings=38400,N,8,1",
                   "PortOpen?", "PortOpen=true", "RThreshold=1", "InputMode=1", "PortOpen?"}));
    EXPECT_EQ(h.frm.CommNum, 17);
    // No entry names COM17, so nothing is selected in the port list, while the rate 38400 is entry
    // 2 of its own list. The port is open all the same, so an index of -1 does not mean a closed
    // port.
    EXPECT_EQ(h.frm.Combo1.ListIndex, -1);
    EXPECT_EQ(h.frm.Combo2.ListIndex, 2);
    EXPECT_TRUE(h.frm.PortOK);
}

TEST(Startup, WithoutAFileTheOperatorCanPickAPortAndSave) {
    test::Harness h;
    h.frm.Form_Load();
    ASSERT_FALSE(h.port.portOpen());
    // The index counts from 0, so 5 is COM6. Choosing the entry opens the port at once, without a
    // further step by the operator.
    h.frm.SelectCombo1(5);  // COM6
    EXPECT_TRUE(h.port.portOpen());
    // Nobody chose a rate, so this is the 9600 that start-up falls back to without a file.
    EXPECT_EQ(h.port.settings, "9600,N,8,1");
    h.frm.cmdCom_Click();
    // Saving creates the file that was missing, in the form ParseCommSet reads, so the next
    // start-up can open COM6 by itself.
    EXPECT_EQ(h.dir.read("comm.set"), "6,9600\r\n");
    EXPECT_EQ(h.dialogs.texts(), std::vector<std::string>{"串口设置保存成功"});
}

}  // namespace
}  // namespace tq
