// Start-up, port selection and settings save.
#include <string>

#include "app/CommSet.h"
#include "app/FrmMain.h"
#include "link/Numeric.h"

namespace tq {

namespace {

std::string LineSettingsText(std::int32_t rate) {
    return std::to_string(rate) + ",N,8,1";
}

}  // namespace

namespace {

// The status image must tell the truth about the port once it has been set up: the layout
// stacks imgConnected in front, which must not claim a port that is closed, and a port that
// a pick has opened must not stay marked as not connected.
void ShowPortState(FrmMain& f) {
    if (!f.MSComm1.portOpen()) {
        f.statusImage = StatusImage::imgNotConnected;
    } else if (f.statusImage == StatusImage::imgNotConnected) {
        f.statusImage = StatusImage::imgConnected;
    }
}

// The first steps of the port selection and of the settings save: close the port, then take
// the picked entry's number ("COM1" is entry 0) and read it back. False, after its message,
// when no entry is picked.
bool TakeSelectedPort(FrmMain& f) {
    if (f.MSComm1.portOpen()) f.MSComm1.setPortOpen(false);
    if (f.Combo1.ListIndex < 0) {
        f.Msg(Reason::PortNotSelected);
        return false;
    }
    f.MSComm1.setCommPort(static_cast<std::int16_t>(f.Combo1.ListIndex + 1));
    f.CommNum = f.MSComm1.commPort();
    return true;
}

struct PortStateOnExit {
    FrmMain& f;
    ~PortStateOnExit() { ShowPortState(f); }
};

}  // namespace

void FrmMain::Form_Load() {
    ShowTemperaturePanel();
    MaxSensor = 24;

    // comm.set. Without a usable file (missing, unreadable, a field missing, not a number or
    // too large) the port number is 0 and the rate 0, and no port is prepared: the operator
    // picks one and saves, which writes the file.
    const auto stored = ReadCommSet(CommSetPath(AppDir));
    CommNum = stored ? stored->port : 0;
    CommRate = stored ? stored->rate : 0;

    txtStationID.Text = "1";

    // A port number or rate the component refuses leaves the port closed as well: selecting
    // the entry would otherwise open whatever port the component still holds.
    bool portPrepared = stored.has_value() && MSComm1.setCommPort(CommNum);
    ResetPort();
    if (CommRate == 0) CommRate = 9600;
    if (!MSComm1.setSettings(LineSettingsText(CommRate))) portPrepared = false;

    for (std::size_t i = 0; i < Combo2.List.size(); ++i) {
        const auto entry = WholePartOf(Combo2.List[i]);
        if (entry && *entry == CommRate) {
            SelectCombo2(static_cast<int>(i));
            break;
        }
    }

    if (portPrepared) {
        const std::string wanted = "COM" + std::to_string(CommNum);
        for (std::size_t i = 0; i < Combo1.List.size(); ++i) {
            if (Combo1.List[i] == wanted) {
                SelectCombo1(static_cast<int>(i));  // runs Combo1_Click, which shows the state
                return;
            }
        }
    }
    ShowPortState(*this);
}

void FrmMain::Combo1_Click() {
    PortStateOnExit shown{*this};
    if (!TakeSelectedPort(*this)) return;
    MSComm1.setSettings(LineSettingsText(CommRate));
    if (MSComm1.portOpen()) return;
    MSComm1.setPortOpen(true);
    OpenOnComm();
    PortOK = true;
}

void FrmMain::cmdCom_Click() {
    PortStateOnExit shown{*this};
    if (!TakeSelectedPort(*this)) return;

    const std::size_t rateIndex =
        Combo2.ListIndex >= 0 && static_cast<std::size_t>(Combo2.ListIndex) < Combo2.List.size()
            ? static_cast<std::size_t>(Combo2.ListIndex)
            : 0;
    if (rateIndex < Combo2.List.size()) {
        const auto rate = WholePartOf(Combo2.List[rateIndex]);
        if (rate && FitsInt32(*rate)) CommRate = static_cast<std::int32_t>(*rate);
    }

    MSComm1.setSettings(LineSettingsText(CommRate));
    if (MSComm1.portOpen()) {
        Msg(Reason::PortInUse);
        return;
    }
    MSComm1.setPortOpen(true);
    OpenOnComm();
    PortOK = true;

    const std::string path = CommSetPath(AppDir);
    std::string reason;
    if (!WriteCommSet(path, CommNum, CommRate, &reason)) {
        Msg(Reason::SettingsSaveFailed, {path, reason});
        return;
    }
    Msg(Reason::SettingsSaved);
}

void FrmMain::OpenOnComm() {
    MSComm1.setRThreshold(1);
    MSComm1.setInputMode(1);
}

void FrmMain::CloseOnComm() {
    MSComm1.setRThreshold(0);
    MSComm1.setInputMode(1);
}

}  // namespace tq
