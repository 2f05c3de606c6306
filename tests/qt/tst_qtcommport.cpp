// QtCommPort on real pseudo-terminals: the core's transmit sequence and receive dispatcher
// through the Qt port, settings, a port that cannot be opened, one user per port (against the
// command-line tool), read errors, a device that vanishes and a flood of bytes.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "EventGate.h"
#include "PtyPair.h"
#include "QtCommPort.h"
#include "app/FrmMain.h"
#include "link/Crc.h"
#include "link/HexText.h"
#include "link/PortLock.h"
#include "tests/support/Harness.h"
#include "tests/support/ScriptedDialogs.h"

using tq::Bytes;
using tq::QtCommPort;
using tq::test::PtyPair;

namespace {

// Descriptors of this process that are open on path.
int openDescriptorsOn(const std::string& path) {
    int count = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent* e = ::readdir(d)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) ++count;
    }
    ::closedir(d);
    return count;
}

// Lets the event loop run for a while (nothing is asserted about how long anything takes).
void settle(int ms = 200) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The module's answer to "01 03 00 00 00 18": 24 registers, 2500 + i, and the CRC.
Bytes registerReply() {
    Bytes r{0x01, 0x03, 48};
    for (int i = 0; i < 24; ++i) {
        const int v = 2500 + i;
        r.push_back(static_cast<std::uint8_t>(v >> 8));
        r.push_back(static_cast<std::uint8_t>(v & 0xFF));
    }
    return tq::WithCrc(std::move(r));
}

// A QtCommPort whose port 1 is the slave side of a fresh pseudo-terminal.
struct OnPty {
    PtyPair pty;
    tq::EventGate gate;
    tq::PortMap map = [this] {
        tq::PortMap m;
        m.set(1, pty.slavePath());
        return m;
    }();
    QtCommPort port{map, &gate};
};

// The simulator as a process on a pseudo-terminal of its own.
class SimProcess {
  public:
    bool start(const QStringList& args) {
#ifdef TQ_SIM_EXE
        proc_.start(QStringLiteral(TQ_SIM_EXE), args);
        if (!proc_.waitForStarted(10000)) return false;
        while (!proc_.canReadLine()) {
            if (!proc_.waitForReadyRead(10000)) return false;
        }
        slave_ = QString::fromLocal8Bit(proc_.readLine()).trimmed().toStdString();
        return !slave_.empty();
#else
        Q_UNUSED(args);
        return false;
#endif
    }
    ~SimProcess() {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.terminate();
            if (!proc_.waitForFinished(10000)) proc_.kill();
            proc_.waitForFinished(10000);
        }
    }
    const std::string& slavePath() const {
        return slave_;
    }

  private:
    QProcess proc_;
    std::string slave_;
};

}  // namespace

class TestQtCommPort : public QObject {
    Q_OBJECT
  private slots:
    void registerQueryRaisesOneReceiveEvent_data();
    void registerQueryRaisesOneReceiveEvent();
    void settingsAreParsedStrictlyAndApplied();
    void absentOrBusyDeviceFailsWithMessage();
    void oneUserPerDeviceAgainstTheTool();
    void aClosingPortLetsGoOfTheLockBeforeTheDevice();
    void readErrorsAreCountedAndThePortStays();
    void bytesArriveWhileReceiveHandlerShowsBox();
    void vanishedDeviceGivesOneEventAndCloses();
    void floodStaysBoundedAndLoopRuns();
};

void TestQtCommPort::registerQueryRaisesOneReceiveEvent_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<int>("chunk");  // bytes per write of the reply; 0: all at once
    QTest::newRow("whole reply") << "pty" << 0;
    QTest::newRow("reply in two parts") << "pty" << 30;
    QTest::newRow("reply byte by byte") << "pty" << 1;
    QTest::newRow("simulator") << "sim" << 0;
}

void TestQtCommPort::registerQueryRaisesOneReceiveEvent() {
    QFETCH(QString, peer);
    QFETCH(int, chunk);

    PtyPair pty;
    SimProcess sim;
    std::string device;
    if (peer == "sim") {
#ifndef TQ_SIM_EXE
        QSKIP("the simulator is not built");
#endif
        QVERIFY(sim.start({"--address", "1", "--sensors", "24"}));
        device = sim.slavePath();
    } else {
        QVERIFY(pty.ok());
        device = pty.slavePath();
    }

    tq::EventGate gate;
    tq::PortMap map;
    map.set(4, device);
    QtCommPort port(map, &gate);
    tq::test::TempDir dir;
    tq::test::ScriptedDialogs dialogs;
    tq::FrmMain frm(port, dialogs, dir.str());
    int receiveEvents = 0, otherEvents = 0;
    port.OnComm = [&] {
        (port.commEvent() == tq::comEvReceive ? receiveEvents : otherEvents) += 1;
        frm.MSComm1_OnComm();
    };

    QVERIFY(port.setCommPort(4));
    QVERIFY(port.setSettings("19200,N,8,1"));
    QVERIFY2(port.setPortOpen(true), port.lastError().c_str());

    // The test plays the module on the master side.
    Bytes request;
    const Bytes reply = registerReply();
    std::unique_ptr<QSocketNotifier> notifier;
    if (peer == "pty") {
        notifier = std::make_unique<QSocketNotifier>(pty.master(), QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, [&] {
            const Bytes got = pty.readAvailable();
            request.insert(request.end(), got.begin(), got.end());
            if (request.size() != 8) return;
            const std::size_t step = chunk > 0 ? static_cast<std::size_t>(chunk) : reply.size();
            for (std::size_t at = 0; at < reply.size(); at += step) {
                const Bytes part(
                    reply.begin() + static_cast<std::ptrdiff_t>(at),
                    reply.begin() + static_cast<std::ptrdiff_t>(std::min(reply.size(), at + step)));
                QTimer::singleShot(static_cast<int>(at / step) * 5,
                                   [&pty, part] { pty.write(part); });
            }
        });
    }

    // The transmit sequence of the register query for 24 registers.
    gate.dispatch([&] {
        frm.PreparePortForReply();
        const Bytes frame = frm.BuildFrame({1, 3, 0, 0, 0, 24}, 8, 5);
        port.setRThreshold(53);
        QVERIFY(frm.SendIfOpen(frame));
    });

    QTRY_COMPARE_WITH_TIMEOUT(receiveEvents, 1, 10000);
    settle();  // nothing further may follow
    QCOMPARE(receiveEvents, 1);
    QCOMPARE(otherEvents, 0);
    QCOMPARE(frm.ErrNum, 1);
    QCOMPARE(frm.lastReply.size(), std::size_t{53});
    QVERIFY(tq::HasValidCrc(frm.lastReply));
    QCOMPARE(frm.txtState.Text, tq::ReplyHexText(frm.lastReply));
    if (peer == "pty") {
        QCOMPARE(request, (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x18, 0x45, 0xC0}));
        QCOMPARE(frm.lastReply, reply);
    } else {
        QCOMPARE(frm.lastReply[0], std::uint8_t{0x01});
        QCOMPARE(frm.lastReply[1], std::uint8_t{0x03});
        QCOMPARE(frm.lastReply[2], std::uint8_t{48});
    }
    QCOMPARE(port.inBufferCount(), 0);
}

void TestQtCommPort::settingsAreParsedStrictlyAndApplied() {
    OnPty on;
    QVERIFY(on.pty.ok());
    PtyPair& pty = on.pty;
    QtCommPort& port = on.port;

    for (const char* bad : {"19200,N,8", "19200,N,8,1,", "19200, N,8,1", "19200,X,8,1", "0,N,8,1",
                            "19200,N,9,1", "19200,N,8,3", "fast,N,8,1", ""}) {
        QVERIFY2(!port.setSettings(bad), bad);
        QVERIFY2(!port.lastError().empty(), bad);
    }

    // Given before the open, in force once open.
    QVERIFY(port.setSettings("19200,N,8,1"));
    QVERIFY2(port.setPortOpen(true), port.lastError().c_str());
    termios t{};
    QVERIFY(pty.termiosOf(t));
    QCOMPARE(cfgetospeed(&t), speed_t(B19200));
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(t.c_cflag & (PARENB | CSTOPB), tcflag_t(0));

    // Changed while open: at once. A malformed text changes nothing.
    QVERIFY2(port.setSettings("9600,N,8,2"), port.lastError().c_str());
    QVERIFY(!port.setSettings("38400,N,8"));
    QVERIFY(pty.termiosOf(t));
    QCOMPARE(cfgetospeed(&t), speed_t(B9600));
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(t.c_cflag & (PARENB | CSTOPB), tcflag_t(CSTOPB));

    // A pseudo-terminal keeps 8 data bits without parity: the refusal says so, and the
    // settings in force stay.
    QVERIFY(!port.setSettings("9600,E,7,1"));
    QVERIFY2(port.lastError().find(pty.slavePath()) != std::string::npos, port.lastError().c_str());
    QVERIFY(pty.termiosOf(t));
    QCOMPARE(cfgetospeed(&t), speed_t(B9600));
    QCOMPARE(t.c_cflag & (PARENB | CSTOPB), tcflag_t(CSTOPB));
    QVERIFY(port.portOpen());
}

void TestQtCommPort::absentOrBusyDeviceFailsWithMessage() {
    tq::EventGate gate;
    tq::PortMap map;
    const std::string absent = "/nonexistent/tq4710k-no-such-port";
    map.set(3, absent);
    QtCommPort port(map, &gate);
    int events = 0;
    port.OnComm = [&] { ++events; };
    QVERIFY(port.setCommPort(3));
    QVERIFY(port.setSettings("19200,N,8,1"));
    QVERIFY(!port.setPortOpen(true));
    QVERIFY(!port.portOpen());
    QVERIFY2(port.lastError().find(absent) != std::string::npos, port.lastError().c_str());
    QVERIFY2(port.lastError().size() > absent.size() + 2, port.lastError().c_str());
    QVERIFY(!port.output({1, 2, 3}));
    settle(50);
    QCOMPARE(events, 0);

    // A device that another port holds open is refused as well.
    PtyPair pty;
    QVERIFY(pty.ok());
    tq::PortMap both;
    both.set(1, pty.slavePath());
    QtCommPort first(both, &gate), second(both, &gate);
    QVERIFY2(first.setPortOpen(true), first.lastError().c_str());
    QVERIFY(!second.setPortOpen(true));
    QVERIFY(!second.portOpen());
    QVERIFY2(second.lastError().find(pty.slavePath()) != std::string::npos,
             second.lastError().c_str());
    QVERIFY(first.portOpen());

    // The unmapped default of port n is /dev/ttyS{n-1}.
    QCOMPARE(port.deviceFor(4), std::string("/dev/ttyS3"));
}

// The whole text of a file, or "" when it cannot be read.
std::string fileText(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

const QString kCli = QStringLiteral(TQ_BINARY_DIR "/bin/tq4710k-cli");

void TestQtCommPort::oneUserPerDeviceAgainstTheTool() {
    PtyPair pty, other;
    QVERIFY(pty.ok() && other.ok());
    const std::string device = pty.slavePath();
    tq::EventGate gate;
    tq::PortMap map;
    map.set(4, device);
    const std::string self =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();

    // The window holds the device: QSerialPort's lock file is the one the tool takes (the same
    // file, written alike), and the tool is refused at once, naming the device and the window.
    {
        QtCommPort port(map, &gate);
        QVERIFY(port.setCommPort(4));
        QVERIFY2(port.setPortOpen(true), port.lastError().c_str());
        const auto holder = tq::PortLockHolder(device);
        QVERIFY(holder.has_value());
        QCOMPARE(holder->pid, static_cast<long long>(::getpid()));
        QCOMPARE(holder->program, self);
        tq::PortLock ours;
        std::string error;
        QVERIFY2(ours.acquire(other.slavePath(), &error), error.c_str());
        QCOMPARE(fileText(ours.path()), fileText(tq::PortLockPath(device)));

        QProcess tool;
        tool.start(kCli, {"-p", QString::fromStdString(device), "--timeout", "100", "search"});
        QVERIFY(tool.waitForFinished(30000));
        const std::string said = tool.readAllStandardError().toStdString();
        QCOMPARE(tool.exitCode(), 3);
        const std::string named =
            device + ": in use by process " + std::to_string(::getpid()) + " (" + self + ")";
        QVERIFY2(said.find(named) != std::string::npos, said.c_str());
        QVERIFY(pty.readAvailable().empty());  // the refused tool sent nothing
    }
    QVERIFY(!tq::PortLockHolder(device).has_value());  // released with the port

    // The tool holds it: the window's port is refused, naming the tool; the window then shows
    // its port message.
    QProcess tool;
    tool.start(kCli, {"-p", QString::fromStdString(device), "--timeout", "100", "poll", "--forever",
                      "--interval", "100"});
    QVERIFY(tool.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(tq::PortLockHolder(device).has_value() &&
                                 tq::PortLockHolder(device)->pid == tool.processId(),
                             20000);
    QtCommPort port(map, &gate);
    tq::test::TempDir dir;
    dir.write("comm.set", "4,19200\r\n");
    tq::test::ScriptedDialogs dialogs;
    tq::FrmMain frm(port, dialogs, dir.str());
    frm.Form_Load();
    QVERIFY(!port.portOpen());
    const std::string named =
        device + ": in use by process " + std::to_string(tool.processId()) + " (tq4710k-cli)";
    QVERIFY2(port.lastError().find(named) != std::string::npos, port.lastError().c_str());
    frm.comDoOnce_Click();  // "单次" on the port it could not open
    QVERIFY(!dialogs.boxes.empty());
    QCOMPARE(dialogs.boxes.back().text, std::string("打开串口出错，请确定串口是否已被占用"));

    // Killed, the tool leaves its lock file behind: the window takes it over.
    ::kill(static_cast<pid_t>(tool.processId()), SIGKILL);
    QVERIFY(tool.waitForFinished(10000));
    QVERIFY(tq::PortLockHolder(device).has_value());
    QVERIFY2(port.setPortOpen(true), port.lastError().c_str());
}

// A pseudo-terminal's number is free for the next one the moment its last descriptor closes,
// and programs running side by side take the numbers as they come: a lock file still there
// after the device closed refuses another program's new device of that name. QSerialPort
// removes its lock file only after it closed the device; the port keeps the device open
// until the lock is gone. A watcher on another thread looks for the hang-up that the master
// side sees when the device's last descriptor closes, with the lock file still there.
void TestQtCommPort::aClosingPortLetsGoOfTheLockBeforeTheDevice() {
    for (int trial = 0; trial < 200; ++trial) {
        OnPty t;
        QVERIFY(t.pty.ok());
        QVERIFY(t.port.setCommPort(1));
        QVERIFY2(t.port.setPortOpen(true), t.port.lastError().c_str());
        const std::string lockFile = tq::PortLockPath(t.pty.slavePath());
        std::atomic<bool> watching{true}, started{false}, lockAfterDevice{false};
        std::thread watcher([&] {
            started = true;
            while (watching) {
                pollfd p{t.pty.master(), 0, 0};
                if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) &&
                    ::access(lockFile.c_str(), F_OK) == 0) {
                    lockAfterDevice = true;
                }
            }
        });
        while (!started) std::this_thread::yield();
        t.port.setPortOpen(false);
        watching = false;
        watcher.join();
        QVERIFY2(!lockAfterDevice, qPrintable(QStringLiteral("close %1").arg(trial + 1)));
        QVERIFY(!std::filesystem::exists(lockFile));
        pollfd p{t.pty.master(), 0, 0};
        QVERIFY(::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP));  // the device was let go
    }
}

void TestQtCommPort::readErrorsAreCountedAndThePortStays() {
    OnPty on;
    QVERIFY(on.pty.ok());
    PtyPair& pty = on.pty;
    QtCommPort& port = on.port;
    std::vector<int> events;
    Bytes received;
    port.OnComm = [&] {
        events.push_back(port.commEvent());
        if (port.commEvent() == tq::comEvReceive) received = port.input();
    };
    QVERIFY2(port.setPortOpen(true), port.lastError().c_str());
    QVERIFY(port.setRThreshold(1));
    auto* serial = port.findChild<QSerialPort*>();
    QVERIFY(serial);

    // Read errors of a device that is still there: counted and reported, never a vanished
    // device; reading goes on.
    emit serial->errorOccurred(QSerialPort::ResourceError);
    emit serial->errorOccurred(QSerialPort::ReadError);
    settle(50);
    QVERIFY(port.portOpen());
    QCOMPARE(port.readErrors(), 2);
    QVERIFY2(port.lastError().find(pty.slavePath() + ": read error") != std::string::npos,
             port.lastError().c_str());
    QVERIFY(pty.write({0x42}));
    QTRY_COMPARE_WITH_TIMEOUT(received, Bytes{0x42}, 10000);
    QCOMPARE(events, std::vector<int>{tq::comEvReceive});

    // A read that finds nothing after the input was discarded is no error at all.
    QVERIFY(port.setInBufferCount(0));
    emit serial->errorOccurred(QSerialPort::ReadError);
    QCOMPARE(port.readErrors(), 2);
}

void TestQtCommPort::bytesArriveWhileReceiveHandlerShowsBox() {
    // A decoding that shows a message box runs inside the receive event; bytes that come
    // meanwhile must still be read, and raise their own event once the box is closed.
    OnPty on;
    QVERIFY(on.pty.ok());
    PtyPair& pty = on.pty;
    QtCommPort& port = on.port;
    QVERIFY(port.setSettings("19200,N,8,1"));
    QVERIFY2(port.setPortOpen(true), port.lastError().c_str());
    QVERIFY(port.setRThreshold(1));

    std::vector<Bytes> events;
    int heldWhileBox = 0;
    port.OnComm = [&] {
        events.push_back(port.input());
        if (events.size() != 1) return;
        QMessageBox box(QMessageBox::Information, "TQ4710K", "box");
        QTimer closer;
        QElapsedTimer guard;
        guard.start();
        bool written = false;
        connect(&closer, &QTimer::timeout, [&] {
            if (!written) written = pty.write({0x0B, 0x0C, 0x0D});
            heldWhileBox = port.inBufferCount();
            if (heldWhileBox >= 3 || guard.elapsed() > 20000) box.done(QMessageBox::Ok);
        });
        closer.start(10);
        box.exec();
    };
    QVERIFY(pty.write({0x0A}));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), std::size_t{2}, 30000);
    QCOMPARE(heldWhileBox, 3);
    QCOMPARE(events[0], Bytes{0x0A});
    QCOMPARE(events[1], (Bytes{0x0B, 0x0C, 0x0D}));
}

void TestQtCommPort::vanishedDeviceGivesOneEventAndCloses() {
    tq::test::TempDir dir;
    const std::string link = dir.str() + "/port";
    auto pty = std::make_unique<PtyPair>();
    QVERIFY(pty->ok());
    QVERIFY(::symlink(pty->slavePath().c_str(), link.c_str()) == 0);

    tq::EventGate gate;
    tq::PortMap map;
    map.set(2, link);
    QtCommPort port(map, &gate);
    std::vector<int> events;
    Bytes received;
    port.OnComm = [&] {
        events.push_back(port.commEvent());
        if (port.commEvent() == tq::comEvReceive) received = port.input();
    };
    QVERIFY(port.setCommPort(2));
    QVERIFY(port.setSettings("19200,N,8,1"));
    QVERIFY2(port.setPortOpen(true), port.lastError().c_str());
    QVERIFY(port.setRThreshold(1));
    const std::string slave = pty->slavePath();
    QCOMPARE(openDescriptorsOn(slave), 1);

    pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!events.empty(), 10000);
    settle();
    QCOMPARE(events, std::vector<int>{tq::comEventDeviceGone});
    QVERIFY(!port.portOpen());
    QVERIFY(!port.lastError().empty());
    // Closed for good: no descriptor left on the device, so nothing can spin on it.
    QCOMPARE(openDescriptorsOn(slave), 0);
    QVERIFY(!port.output({1}));

    // The device comes back (under the same name): opening again works as before.
    auto back = std::make_unique<PtyPair>();
    QVERIFY(back->ok());
    QVERIFY(::unlink(link.c_str()) == 0);
    QVERIFY(::symlink(back->slavePath().c_str(), link.c_str()) == 0);
    QVERIFY2(port.setPortOpen(true), port.lastError().c_str());
    QVERIFY(port.portOpen());
    QVERIFY(back->write({0x42}));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), std::size_t{2}, 10000);
    QCOMPARE(events.back(), int{tq::comEvReceive});
    QCOMPARE(received, Bytes{0x42});
}

void TestQtCommPort::floodStaysBoundedAndLoopRuns() {
    OnPty on;
    QVERIFY(on.pty.ok());
    PtyPair& pty = on.pty;
    QtCommPort& port = on.port;
    int receiveEvents = 0, overruns = 0;
    port.OnComm = [&] {
        if (port.commEvent() == tq::comEvReceive) ++receiveEvents;
        if (port.commEvent() == tq::comEventRxOver) ++overruns;
    };
    QVERIFY(port.setSettings("38400,N,8,1"));
    QVERIFY2(port.setPortOpen(true), port.lastError().c_str());
    QVERIFY(port.setRThreshold(0));  // nobody takes the bytes: they pile up

    // Byte i of the flood is i % 251, so the kept tail shows what was dropped.
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> sent{0};
    std::thread writer([&] {
        Bytes block(65536);
        while (!stop) {
            const std::size_t at = sent;
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<std::uint8_t>((at + i) % 251);
            const ssize_t n = ::write(pty.master(), block.data(), block.size());
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            } else {
                pollfd p{pty.master(), POLLOUT, 0};
                ::poll(&p, 1, 50);
            }
        }
    });

    // The event loop keeps serving a timer while the flood goes on, and the buffer stays
    // within its bound throughout.
    int ticks = 0;
    std::size_t largest = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        largest = std::max(largest, static_cast<std::size_t>(port.inBufferCount()));
    });
    timer.start(5);
    const std::size_t floodSize = 4 * QtCommPort::kMaxBuffer;
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 20 && sent >= floodSize, 60000);
    stop = true;
    writer.join();
    timer.stop();
    // Let the rest drain out of the pseudo-terminal.
    int last = -1;
    while (last != port.inBufferCount() || pty.readAvailable().size() > 0) {
        last = port.inBufferCount();
        settle(100);
    }

    QVERIFY(largest <= QtCommPort::kMaxBuffer);
    QCOMPARE(static_cast<std::size_t>(port.inBufferCount()), QtCommPort::kMaxBuffer);
    QVERIFY(overruns >= 1);
    QCOMPARE(receiveEvents, 0);

    // The newest bytes are kept, in order, up to the last one sent.
    port.setInputLen(0);
    const Bytes kept = port.input();
    QCOMPARE(kept.size(), QtCommPort::kMaxBuffer);
    const std::size_t total = sent;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::size_t index = total - kept.size() + i;
        if (kept[i] != static_cast<std::uint8_t>(index % 251))
            QFAIL(qPrintable(QString("byte %1 of the kept tail is wrong").arg(i)));
    }
}

QTEST_MAIN(TestQtCommPort)
#include "tst_qtcommport.moc"
