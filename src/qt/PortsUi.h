#pragma once
// What the window adds for finding ports and keeping them: the menu "端口" with
// "端口映射…" (the dialog of the port assignments), the return of a device that vanished, and
// the port's notices in the extended view's status bar.
//
// The return: when the open device vanishes, the window shows it at once (imgNotConnected,
// "设备已断开，等待重新连接" in the status bar, the temperatures grey as stale) and holds the ticks
// of its timers (a tick on the closed port would raise the window's message box and stop an
// unattended bench); as soon as the same device is there again (its stable name; a TCP server that
// accepts), the port is opened again with the same settings, as the port selection leaves it
// (receive events on, PortOK), and the timers tick on: cyclic polling goes on at its next tick. No
// message box for either. An operator who picks a port meanwhile ends the waiting.
#include <QObject>
#include <string>

#include "QtCommPort.h"
#include "QtPumpedPort.h"
#include "QtTcpPort.h"
#include "link/PortSettings.h"
#include "ports/PortSwitch.h"
#ifdef _WIN32
#include <memory>

#include "win/WinCommPort.h"
#endif

class QAction;
class QLabel;
class QTimer;

namespace tq {

class EventGate;
class FrmMain;
class MainWindow;
class PortMapDialog;

// The window's serial port: QSerialPort, or on Windows the core's own port (QtPumpedPort.h
// says why).
#ifdef _WIN32
struct WindowSerialPort : QtPumpedPort {
    explicit WindowSerialPort(const PortMap& map, EventGate* gate = nullptr)
        : QtPumpedPort(std::make_unique<WinCommPort>(), map, gate) {}
};
#else
using WindowSerialPort = QtCommPort;
#endif

// The window's port component: the serial port and the TCP port under the switch that picks
// one by what the port number is mapped to.
struct WindowPorts {
    explicit WindowPorts(const PortMap& map, EventGate* gate = nullptr)
        : serial(map, gate), tcp(map, gate), port(serial, tcp, map) {}
    WindowSerialPort serial;
    QtTcpPort tcp;
    PortSwitch port;
};

class PortsUi : public QObject {
    Q_OBJECT
  public:
    // overrides: what TQ4710K_MAP, --map (and --simulate) set for this run; they win over
    // the assignments file of configDir.
    PortsUi(MainWindow& window, FrmMain& frm, WindowPorts& ports, std::string configDir,
            PortMap overrides, EventGate* gate = nullptr);
    ~PortsUi() override;

    QAction* mapAction() const { return mapAction_; }
    QLabel* statusLabel() const { return status_; }
    // The dialog, made on first use.
    PortMapDialog* dialog();
    void openDialog();
    // The device vanished and is waited for.
    bool waiting() const { return waiting_; }
    // The times the device came back.
    int returns() const { return returns_; }
    // The map of the run: the file's assignments, then the overrides.
    PortMap runMap() const;
    // Gives the ports the map (the next open uses it).
    void applyMap(const PortMap& map);
    // After start-up without a usable comm.set (the first start): a port that the run maps
    // (COM4 when mapped, else the lowest of --map and TQ4710K_MAP, else of ports.map) is
    // picked as the operator would pick it; when nothing is picked and open, the port list
    // shows no port rather than the layout's "COM4". Nothing is saved.
    void firstStart();

  private:
    void lost();
    void look();
    void reopen();
    void operatorOpened();
    void say(const QString& text);

    MainWindow& window_;
    FrmMain& frm_;
    PortSwitch& port_;
    WindowSerialPort& serial_;
    QtTcpPort& tcp_;
    EventGate& gate_;
    std::string configDir_;
    PortMap overrides_;
    QAction* mapAction_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* watch_ = nullptr;
    PortMapDialog* dialog_ = nullptr;
    bool waiting_ = false;
    bool reopenPosted_ = false;
    bool reopening_ = false;
    int returns_ = 0;
    std::string device_;  // the device that vanished
    std::string stable_;  // its stable name
};

}  // namespace tq
