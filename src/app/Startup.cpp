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

// Gives the port its number and reads it back into CommNum.
void SetPortNumber(FrmMain& f, std::int16_t port) {
    f.MSComm1.setCommPort(port);
    f.CommNum = f.MSComm1.commPort();
}

// The first steps of the port selection and of the settings save: close the port, then take
// the picked entry's number ("COM1" is entry 0). False, after its message, when no entry is
// picked.
bool TakeSelectedPort(FrmMain& f) {
    if (f.MSComm1.portOpen()) f.MSComm1.setPortOpen(false);
    if (f.Combo1.ListIndex < 0) {
        f.Msg(Reason::PortNotSelected);
        return false;
    }
    SetPortNumber(f, static_cast<std::int16_t>(f.Combo1.ListIndex + 1));
    return true;
}

struct PortStateOnExit {
    FrmMain& f;
    ~PortStateOnExit() { ShowPortState(f); }
};

// The last steps of the port selection: apply the line settings of the rate in force, open the
// port unless it reports open already, enable receive events.
void OpenAtRateInForce(FrmMain& f) {
    f.MSComm1.setSettings(LineSettingsText(f.CommRate));
    if (f.MSComm1.portOpen()) return;
    f.MSComm1.setPortOpen(true);
    f.OpenOnComm();
    f.PortOK = true;
}

}  // namespace

void FrmMain::Form_Load() {
    // Without a usable comm.set (missing, unreadable, a field missing, not a number or too
    // large) no port is prepared: the operator picks one and saves, which writes the file.
    StartUp(ReadCommSet(CommSetPath(AppDir)), false);
}

StartupPort FrmMain::StartUp(std::optional<CommSetting> settings, bool openUnlisted) {
    ShowTemperaturePanel();
    MaxSensor = 24;
    CommNum = settings ? settings->port : 0;
    CommRate = settings ? settings->rate : 0;
    txtStationID.Text = "1";

    // A port number or rate the component refuses leaves the port closed as well: selecting
    // the entry would otherwise open whatever port the component still holds.
    StartupPort result = settings ? StartupPort::Open : StartupPort::NoSettings;
    if (settings && !MSComm1.setCommPort(CommNum)) result = StartupPort::NumberRefused;
    ResetPort();
    if (CommRate == 0) CommRate = 9600;
    if (!MSComm1.setSettings(LineSettingsText(CommRate)) && result == StartupPort::Open) {
        result = StartupPort::SettingsRefused;
    }

    for (std::size_t i = 0; i < Combo2.List.size(); ++i) {
        const auto entry = WholePartOf(Combo2.List[i]);
        if (entry && *entry == CommRate) {
            SelectCombo2(static_cast<int>(i));
            break;
        }
    }

    if (result == StartupPort::Open) {
        result = StartupPort::NotListed;
        const std::string wanted = "COM" + std::to_string(CommNum);
        for (std::size_t i = 0; i < Combo1.List.size(); ++i) {
            if (Combo1.List[i] == wanted) {
                SelectCombo1(static_cast<int>(i));  // runs Combo1_Click, which shows the state
                result = StartupPort::Open;
                break;
            }
        }
        if (result == StartupPort::NotListed && openUnlisted) {
            // The port selection's steps with the port's number in place of an entry's.
            PortStateOnExit shown{*this};
            if (MSComm1.portOpen()) MSComm1.setPortOpen(false);
            SetPortNumber(*this, CommNum);
            OpenAtRateInForce(*this);
            result = StartupPort::Open;
        }
        // The selection has shown the port's state; asking the port again would be one step
        // more than start-up takes.
        if (result == StartupPort::Open && statusImage == StatusImage::imgNotConnected) {
            result = StartupPort::OpenFailed;
        }
        if (result != StartupPort::NotListed) return result;
    }
    ShowPortState(*this);
    return result;
}

void FrmMain::Combo1_Click() {
    PortStateOnExit shown{*this};
    if (!TakeSelectedPort(*this)) return;
    OpenAtRateInForce(*this);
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
    if (const FileResult r = WriteCommSet(path, CommNum, CommRate); !r) {
        Msg(Reason::SettingsSaveFailed, {path, SaveFailureText(r)});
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
