// The serial devices of the machine read from a fake sysfs and /dev tree (an FTDI, a CH340
// and a CP210x adapter, an on-board port without a by-id name, and what must not be listed),
// the port numbers standing for each device, and the port assignments file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "link/PortLock.h"
#include "link/TcpAddress.h"
#include "ports/PortAssignments.h"
#include "ports/PortList.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

// A tree as the kernel and udev lay it out, below a temporary folder.
class FakeTree {
  public:
    // Both roots lie below the temporary folder and are handed to the functions under test, so the
    // result does not depend on the devices of the machine running the tests. The by-id folder
    // must exist before byId() can put a link into it.
    FakeTree() {
        roots.sys = (dir.path() / "sys").string();
        roots.dev = (dir.path() / "dev").string();
        fs::create_directories(fs::path(roots.sys) / "class" / "tty");
        fs::create_directories(fs::path(roots.dev) / "serial" / "by-id");
        fs::create_directories(fs::path(roots.sys) / "bus" / "usb");
        fs::create_directories(fs::path(roots.sys) / "bus" / "usb-serial" / "drivers");
    }

    // A USB adapter whose usb-serial port is ttyName; attrs are the USB device's files
    // (idVendor, product, ...).
    void usbAdapter(const std::string& usbDevice, const std::string& ttyName,
                    const std::vector<std::pair<std::string, std::string>>& attrs,
                    const std::string& driver) {
        // Builds the chain that a lookup climbs: the tty's device link leads to the port folder,
        // the interface folder (such as 1-1:1.0) is above it, and the USB device with idVendor and
        // the other attributes is above that.
        const fs::path usb = sys("devices/pci0000:00/0000:00:14.0/usb1/" + usbDevice);
        fs::create_directories(usb);
        // Values end with a line feed, as sysfs gives them, so the reader has to strip it before
        // it compares or shows them.
        for (const auto& [name, value] : attrs) file(usb / name, value + "\n");
        // The link's target ends in "usb", which is how sysfs tells the subsystem a device folder
        // belongs to.
        fs::create_symlink(fs::path(roots.sys) / "bus" / "usb", usb / "subsystem");
        const fs::path port = usb / (usbDevice + ":1.0") / ttyName;
        fs::create_directories(fs::path(roots.sys) / "bus/usb-serial/drivers" / driver);
        tty(port, ttyName, fs::path(roots.sys) / "bus/usb-serial/drivers" / driver);
    }
    // A tty below parent (its device), bound to driver; none for a tty without a parent.
    void tty(const fs::path& parent, const std::string& name, const fs::path& driver,
             const std::string& type = "") {
        // The tty has its own folder below its parent, and the class folder only links to it. A
        // parent can carry one tty with a driver: a second would throw on the driver link that is
        // already there.
        const fs::path t = parent / "tty" / name;
        fs::create_directories(t);
        file(t / "uevent", "MAJOR=188\nMINOR=0\nDEVNAME=" + name + "\n");
        if (!type.empty()) file(t / "type", type + "\n");
        // Without a driver there is no device link either. That is how a terminal with no hardware
        // behind it looks, such as tty0 below.
        if (!driver.empty()) {
            fs::create_symlink(parent, t / "device");
            fs::create_directories(driver);
            fs::create_symlink(driver, parent / "driver");
        }
        fs::create_symlink(t, fs::path(roots.sys) / "class" / "tty" / name);
        // The node is a plain empty file. It can be found, linked to and named in a lock, but not
        // opened as a serial line.
        file(fs::path(roots.dev) / name, "");
    }
    void byId(const std::string& link, const std::string& ttyName) {
        // The target is relative, as udev writes it: from serial/by-id two levels up is the dev
        // root, so the link leads to the fake node and not to one of the real /dev.
        fs::create_symlink("../../" + ttyName, fs::path(roots.dev) / "serial" / "by-id" / link);
    }
    fs::path sys(const std::string& rel) const { return fs::path(roots.sys) / rel; }
    std::string dev(const std::string& name) const { return (fs::path(roots.dev) / name).string(); }

    test::TempDir dir;
    PortListRoots roots;

  private:
    // The folder must already exist: ofstream creates none, and a failed write is not reported
    // here.
    static void file(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
};

// These names are written out and not derived from the attributes in BuildMachine, so a changed
// product or serial number there needs the matching change here. The CH340's name begins with its
// vendor number because the adapter gives no manufacturer, and it has no serial number part.
constexpr const char* kFtdiId = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
constexpr const char* kCh340Id = "usb-1a86_USB_Serial-if00-port0";
constexpr const char* kCp210xId =
    "usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0";

// Creates six ttys, of which four are to be listed: ttyS0, ttyUSB0, ttyUSB1 and ttyUSB2, in that
// order. The tests below use these positions as indexes, so an added device can shift them.
void BuildMachine(FakeTree& t) {
    t.usbAdapter("1-1", "ttyUSB0",
                 {{"idVendor", "0403"},
                  {"idProduct", "6001"},
                  {"manufacturer", "FTDI"},
                  {"product", "FT232R USB UART"},
                  {"serial", "A50285BI"}},
                 "ftdi_sio");
    t.byId(kFtdiId, "ttyUSB0");
    // CH340: no manufacturer string, no serial number.
    t.usbAdapter("1-2", "ttyUSB1",
                 {{"idVendor", "1a86"}, {"idProduct", "7523"}, {"product", "USB Serial"}},
                 "ch341-uart");
    t.byId(kCh340Id, "ttyUSB1");
    t.usbAdapter("1-3", "ttyUSB2",
                 {{"idVendor", "10c4"},
                  {"idProduct", "ea60"},
                  {"manufacturer", "Silicon Labs"},
                  {"product", "CP2102 USB to UART Bridge Controller"},
                  {"serial", "0001"}},
                 "cp210x");
    t.byId(kCp210xId, "ttyUSB2");
    // The on-board port: no USB device above it, no by-id name.
    t.tty(t.sys("devices/pnp0/00:00/00:00:0/00:00:0.0"), "ttyS0",
          t.sys("bus/serial-base/drivers/port"), "4");
    // Not listed: an 8250 port the kernel reserves without hardware, and a virtual terminal.
    t.tty(t.sys("devices/platform/serial8250/serial8250:0/serial8250:0.1"), "ttyS1",
          t.sys("bus/platform/drivers/serial8250"), "0");
    // The empty driver leaves out the device link, and that sets this terminal apart from the
    // ports above.
    t.tty(t.sys("devices/virtual"), "tty0", "");
}

TEST(PortList, ListsAdaptersWithTheirNamesAndSkipsWhatIsNoPort) {
    FakeTree t;
    BuildMachine(t);
    const std::vector<PortInfo> ports = ListSerialPorts(t.roots);
    // Has to stop the test on a mismatch: the loop below indexes the expected rows by the length
    // of the list and would run past them if it were longer.
    ASSERT_EQ(ports.size(), 4u);

    // The numbers are optional so that "not a USB device" differs from an id of 0; for ttyS0 both
    // must be empty.
    struct Row {
        std::string device, byId, description, manufacturer, serial;
        std::optional<std::uint16_t> vid, pid;
    };
    const std::string byId = t.roots.dev + "/serial/by-id/";
    // Ordered by device name, not by creation: ttyS0 is built after the adapters and still comes
    // first.
    const Row expected[] = {
        {t.dev("ttyS0"), "", "", "", "", std::nullopt, std::nullopt},
        {t.dev("ttyUSB0"), byId + kFtdiId, "FT232R USB UART", "FTDI", "A50285BI", 0x0403, 0x6001},
        // udev names a missing manufacturer by the vendor's number.
        {t.dev("ttyUSB1"), byId + kCh340Id, "USB Serial", "1a86", "", 0x1a86, 0x7523},
        {t.dev("ttyUSB2"), byId + kCp210xId, "CP2102 USB to UART Bridge Controller", "Silicon Labs",
         "0001", 0x10c4, 0xea60},
    };
    for (std::size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(expected[i].device);
        EXPECT_EQ(ports[i].device, expected[i].device);
        EXPECT_EQ(ports[i].byId, expected[i].byId);
        // The stable path is the by-id link where there is one and the device node otherwise, so
        // it is never empty for a listed port.
        EXPECT_EQ(ports[i].stablePath(),
                  expected[i].byId.empty() ? expected[i].device : expected[i].byId);
        EXPECT_EQ(ports[i].description, expected[i].description);
        EXPECT_EQ(ports[i].manufacturer, expected[i].manufacturer);
        EXPECT_EQ(ports[i].serialNumber, expected[i].serial);
        EXPECT_EQ(ports[i].vendorId, expected[i].vid);
        EXPECT_EQ(ports[i].productId, expected[i].pid);
        EXPECT_FALSE(ports[i].inUse);
    }
}

// The lock file that the window and the tool take (and QSerialPort) marks a device in use.
TEST(PortList, ALockedDeviceIsInUse) {
    FakeTree t;
    BuildMachine(t);
    PortLock lock;
    std::string error;
    // The lock is taken on the node's path below the fake root, the same path the listing reports
    // as the device.
    ASSERT_TRUE(lock.acquire(t.dev("ttyUSB1"), &error)) << error;
    const auto locked = ListSerialPorts(t.roots);
    ASSERT_EQ(locked.size(), 4u);
    EXPECT_FALSE(locked[1].inUse);
    EXPECT_TRUE(locked[2].inUse);
    // The test process itself holds the lock, so the holder has to be its own process id.
    EXPECT_EQ(locked[2].holderPid, ::getpid());
    lock.release();
    // The tree is listed again because the state is read at the time of the listing; the list
    // taken before keeps its old value.
    EXPECT_FALSE(ListSerialPorts(t.roots)[2].inUse);
}

// Missing folders must end in an empty list, not in an exception from the file system calls.
TEST(PortList, AnUnreadableTreeIsAnEmptyList) {
    EXPECT_TRUE(ListSerialPorts({"/nonexistent/sys", "/nonexistent/dev"}).empty());
}

TEST(PortList, TextsAsUdevNamesThem) {
    // Blanks are trimmed and joined before the characters that are not kept turn into blanks. That
    // is why "(CH341)" leaves two blanks in front and one at the end. The literal with \xff is
    // split in two because the b after it would be read as one more hex digit.
    const std::pair<std::string, std::string> names[] = {
        {"  FT232R  USB\tUART \n", "FT232R USB UART"},
        {"USB-Serial (CH341)", "USB-Serial  CH341 "},  // '(' and ')' are not kept
        {"USB_2.0", "USB 2.0"},
        {"串口", "串口"},  // valid UTF-8 stays
        {std::string("a\xff"
                     "b"),
         "a b"},
    };
    for (const auto& [in, out] : names) EXPECT_EQ(UdevNameText(in), out) << in;
    // A serial number keeps underscores where a name gets blanks: the outer blanks go, and the
    // inner blank and the slash each become "_".
    EXPECT_EQ(UdevSerialText(" AB 12/3 "), "AB_12_3");
}

TEST(PortList, StablePathIsTheByIdLinkWhereUdevGivesOne) {
    FakeTree t;
    BuildMachine(t);
    const std::string link = t.roots.dev + "/serial/by-id/" + kFtdiId;
    EXPECT_EQ(StablePathOf(t.dev("ttyUSB0"), t.roots), link);
    // A path that is already the stable one comes back unchanged, so applying the function twice
    // does no harm.
    EXPECT_EQ(StablePathOf(link, t.roots), link);
    EXPECT_EQ(StablePathOf(t.dev("ttyS0"), t.roots), t.dev("ttyS0"));
    // A network address is no device node and passes through as it is.
    EXPECT_EQ(StablePathOf("tcp://127.0.0.1:502", t.roots), "tcp://127.0.0.1:502");
}

TEST(PortList, PortNumbersStandingForADevice) {
    FakeTree t;
    BuildMachine(t);
    const auto ports = ListSerialPorts(t.roots);
    // Numbers 5 and 9 name the same adapter in two ways, and both must be found, in rising order.
    // Number 8 goes to a network address and so must not turn up for any device.
    PortMap map;
    map.set(5, t.roots.dev + "/serial/by-id/" + kFtdiId);  // by its by-id name
    map.set(9, t.dev("ttyUSB0"));                          // and by its node
    map.set(7, t.dev("ttyUSB2"));
    map.set(8, "tcp://127.0.0.1:4001");
    EXPECT_EQ(PortNumbersOf(ports[1], map), (std::vector<std::int16_t>{5, 9}));
    // ttyUSB1 is in no entry and its name is not of the ttyS kind, so no number stands for it.
    EXPECT_EQ(PortNumbersOf(ports[2], map), std::vector<std::int16_t>{});
    EXPECT_EQ(PortNumbersOf(ports[3], map), std::vector<std::int16_t>{7});

    // /dev/ttyS(n-1) is COMn unless COMn is mapped to something else.
    PortInfo ttyS3;
    ttyS3.device = "/dev/ttyS3";
    EXPECT_EQ(PortNumbersOf(ttyS3, PortMap{}), std::vector<std::int16_t>{4});
    PortMap taken;
    // An entry for COM4 wins over the default, even though nothing else stands for ttyS3 then.
    taken.set(4, "/dev/ttyUSB0");
    EXPECT_EQ(PortNumbersOf(ttyS3, taken), std::vector<std::int16_t>{});
}

// ---- The assignments file ------------------------------------------------------------------

TEST(PortAssignments, DamagedLinesAreSkippedWithTheirLineNamed) {
    // Mixes both kinds of line end, blanks around an entry and a last line without an end. Comment
    // and blank lines are counted too, so the first damaged line is number 5.
    const std::string text =
        "# comment\r\n"
        "\n"
        "5=/dev/serial/by-id/usb-FTDI\r\n"
        "6=tcp://192.168.1.50:4001\n"
        "COM7=/dev/ttyUSB0\n"  // 3: no number
        "0=/dev/ttyUSB0\n"
        "8=\n"
        "9=tcp://host\n"  // no port
        "40000=/dev/ttyUSB0\n"
        "  10=/dev/ttyACM0  \n"
        "5=/dev/ttyUSB3\n"  // again: the later one counts
        "11=/dev/tty\x01USB\n"
        "17=/dev/ttyUSB4\n"  // the ports are COM1 to COM16
        "32=tcp://192.168.1.51:4001\n"
        "12=/dev/ttyUSB9";  // no line end at the end
    const PortAssignments a = ParsePortAssignments(text, "ports.map");
    const std::map<std::int16_t, std::string> want = {{5, "/dev/ttyUSB3"},
                                                      {6, "tcp://192.168.1.50:4001"},
                                                      {10, "/dev/ttyACM0"},
                                                      {12, "/dev/ttyUSB9"}};
    EXPECT_EQ(a.ports, want);
    // The loop reads lines[] by the index of the problem, so a different count has to stop the
    // test here.
    ASSERT_EQ(a.problems.size(), 9u);
    const int lines[] = {5, 6, 7, 8, 9, 11, 12, 13, 14};
    for (std::size_t i = 0; i < a.problems.size(); ++i) {
        // A find from the back limited to position 0 tests for a prefix. The problems must come in
        // the order of their lines.
        EXPECT_EQ(a.problems[i].rfind("ports.map line " + std::to_string(lines[i]) + ": ", 0), 0u)
            << a.problems[i];
    }
    EXPECT_EQ(a.problems[7],
              "ports.map line 13: COM17 is not a port of the window (COM1 to COM16); skipped");
    // Kept aside, so that the window's save of the assignments writes them back as they were.
    const std::map<std::int16_t, std::string> beyond = {{17, "/dev/ttyUSB4"},
                                                        {32, "tcp://192.168.1.51:4001"}};
    EXPECT_EQ(a.beyond, beyond);
}

TEST(PortAssignments, WrittenFileReadsBackAndAMissingOneIsEmpty) {
    test::TempDir dir;
    // Neither folder of this path exists yet, so the write further down also has to create them.
    const std::string path = PortAssignmentsPath(dir.str() + "/new/folder");
    const PortAssignments none = ReadPortAssignments(path);
    EXPECT_TRUE(none.ports.empty());
    EXPECT_TRUE(none.problems.empty());

    // Takes the highest port number and a bracketed IPv6 host, whose colons must survive the way
    // to the file and back.
    const std::map<std::int16_t, std::string> ports = {
        {3, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        {16, "tcp://[::1]:5020"}};
    ASSERT_TRUE(WritePortAssignments(path, ports));
    const PortAssignments back = ReadPortAssignments(path);
    EXPECT_EQ(back.ports, ports);
    EXPECT_TRUE(back.problems.empty());

    // A folder where the file should be: a message, no assignment, no crash.
    const std::string folder = PortAssignmentsPath(dir.str() + "/x");
    // Creates a folder under the very name of the file, so that the path exists but cannot be read
    // as text.
    fs::create_directories(folder);
    const PortAssignments bad = ReadPortAssignments(folder);
    EXPECT_TRUE(bad.ports.empty());
    EXPECT_EQ(bad.problems.size(), 1u);
}

TEST(PortAssignments, MapAndEnvironmentWinOverTheFile) {
    test::TempDir dir;
    // Number 4 stands in the file alone, 5 also in the environment, and 6 in the option as well,
    // so each source is seen winning over the one below it: option, then environment, then file.
    ASSERT_TRUE(WritePortAssignments(PortAssignmentsPath(dir.str()),
                                     {{4, "/dev/file4"}, {5, "/dev/file5"}, {6, "/dev/file6"}}));
    ::setenv("TQ4710K_MAP", "5=/dev/env5,6=/dev/env6", 1);
    PortMap map;
    std::vector<std::string> problems;
    std::string error;
    const bool ok = BuildPortMap(dir.str(), {"6=/dev/opt6"}, map, problems, error);
    ::unsetenv("TQ4710K_MAP");
    // Checked only after the variable has been removed: a failed ASSERT returns at once and would
    // leave it set for the tests that follow.
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(map.deviceFor(4), "/dev/file4");
    EXPECT_EQ(map.deviceFor(5), "/dev/env5");
    EXPECT_EQ(map.deviceFor(6), "/dev/opt6");

    PortMap bad;
    // A bad option makes the whole call fail, unlike a bad line in the file, which is skipped. The
    // message repeats the option as given, so that the user can find it.
    EXPECT_FALSE(BuildPortMap(dir.str(), {"7=tcp://nohost"}, bad, problems, error));
    EXPECT_NE(error.find("--map 7=tcp://nohost"), std::string::npos) << error;
}

TEST(TcpAddress, Parses) {
    // Port 0 marks a row that must be refused. It cannot clash with an accepted row, because 0 is
    // itself refused as a port.
    struct Case {
        const char* text;
        const char* host;
        int port;  // 0: refused
    } cases[] = {
        {"tcp://127.0.0.1:502", "127.0.0.1", 502},
        {"tcp://localhost:65535", "localhost", 65535},
        {"tcp://[::1]:4001", "::1", 4001},
        {"tcp://127.0.0.1", nullptr, 0},
        {"tcp://127.0.0.1:0", nullptr, 0},
        {"tcp://127.0.0.1:65536", nullptr, 0},
        {"tcp://:502", nullptr, 0},
        {"tcp://::1:502", nullptr, 0},
        {"tcp://[::1]502", nullptr, 0},
        {"tcp://host:50x", nullptr, 0},
        {"tcp://a b:1", nullptr, 0},
        {"/dev/ttyUSB0", nullptr, 0},
    };
    // The accepted rows reach the upper limit of 65535. An IPv6 host needs its brackets, since its
    // colons could not be told from the one before the port, and it is returned without them.
    for (const Case& c : cases) {
        std::string error;
        const auto a = ParseTcpAddress(c.text, &error);
        if (c.port == 0) {
            EXPECT_FALSE(a) << c.text;
            // The message must contain the whole address as it was given, not just the part that
            // failed.
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        } else {
            // Stops the test before the result is dereferenced: reading an empty one would be
            // undefined.
            ASSERT_TRUE(a) << c.text << ": " << error;
            EXPECT_EQ(a->host, c.host);
            EXPECT_EQ(a->port, c.port);
        }
    }
}

}  // namespace
}  // namespace tq
