#pragma once
// "端口映射": COM1..COM16 with the device each stands for, the serial devices of the machine
// beside them (QSerialPortInfo, with the stable /dev/serial/by-id name and whether another
// program holds the device), and a way to assign a device (or a serial device server,
// tcp://HOST:PORT) to a port and to clear an assignment. The device list follows devices
// plugged in and out while the dialog is open (read again every second). "确定" saves the
// assignments in ports.map beside comm.set (the stable name is what a pick assigns, so that
// re-plugging the adapter into another USB socket keeps it); a port that TQ4710K_MAP or --map
// sets for this run shows what it stands for now.
#include <QDialog>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "link/PortSettings.h"
#include "ports/PortList.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace tq {

class PortMapDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kPorts = 16;
    // The devices of the machine: QSerialPortInfo's list (what the tests replace).
    using Enumerate = std::function<std::vector<PortInfo>()>;
    static std::vector<PortInfo> QtPorts();

    PortMapDialog(std::string configDir, PortMap overrides, QWidget* parent = nullptr,
                  Enumerate enumerate = QtPorts);

    // Reads the file again (the dialog's assignments start from it).
    void reload();
    // Reads the device list again (the dialog does so every second while shown).
    void refreshDevices();
    // The assignments as they stand in the dialog.
    const std::map<std::int16_t, std::string>& assignments() const { return assigned_; }
    // Assigns the text of the device box to the selected port / clears the selected port.
    void assignSelected();
    void clearSelected();
    // Saves the file; false (after a message) when it cannot be written.
    bool save();

    QTableWidget* portTable() const { return ports_; }
    QTableWidget* deviceTable() const { return devices_; }
    QLineEdit* deviceEdit() const { return edit_; }
    QLabel* problemLabel() const { return problems_; }

  signals:
    // The file was saved: the assignments count from the next open of a port.
    void saved();

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    void fillPorts();

    std::string configDir_;
    PortMap overrides_;
    Enumerate enumerate_;
    std::map<std::int16_t, std::string> assigned_;
    std::vector<PortInfo> shown_;
    QTableWidget* ports_;
    QTableWidget* devices_;
    QLineEdit* edit_;
    QLabel* problems_;
    QTimer* poll_;
};

}  // namespace tq
