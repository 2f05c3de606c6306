/*
 * Fills the window's initial control values, hooks it to the port's receive event, and holds the
 * small helpers the command handlers share for selections, panels, the error counter and message
 * boxes. They change only the window's plain data; the front end draws it later.
 */
#include "app/FrmMain.h"

#include <limits>

namespace tq {

FrmMain::FrmMain(CommPort& port, Dialogs& dlg, std::string appDir)
    : MSComm1(port), dialogs(dlg), AppDir(std::move(appDir)) {
    for (int i = 1; i <= 16; ++i) Combo1.List.push_back("COM" + std::to_string(i));
    Combo1.Text = "COM4";
    Combo2.List = {"9600", "19200", "38400"};
    Combo2.Text = "19200";
    for (auto& box : txtValue) box.Text = "0";
    // The handler keeps this window's address, so the port must not raise OnComm once the window
    // is gone.
    MSComm1.OnComm = [this] { MSComm1_OnComm(); };
}

void FrmMain::SelectCombo1(int index) {
    if (index < 0 || index >= static_cast<int>(Combo1.List.size())) {
        Combo1.ListIndex = -1;
    } else {
        Combo1.ListIndex = index;
        Combo1.Text = Combo1.List[static_cast<std::size_t>(index)];
    }
    // Runs for a refused index too, with ListIndex -1 and the old Text still in place.
    Combo1_Click();
}

void FrmMain::SelectCombo2(int index) {
    if (index < 0 || index >= static_cast<int>(Combo2.List.size())) {
        Combo2.ListIndex = -1;
        return;
    }
    Combo2.ListIndex = index;
    Combo2.Text = Combo2.List[static_cast<std::size_t>(index)];
}

void FrmMain::ShowObservationText() {
    PictureShow.Visible = false;
    TXTSN.Visible = true;
}

void FrmMain::ShowTemperaturePanel() {
    PictureShow.Visible = true;
    TXTSN.Visible = false;
}

// Indexes outside the 24 boxes are skipped: first -2 and last 30 colour boxes 0 to 23.
void FrmMain::SetAllValueColors(Color c, int first, int last) {
    for (int i = first; i <= last && i < kSensorCount; ++i) {
        if (i >= 0) txtValue[static_cast<std::size_t>(i)].ForeColor = c;
    }
}

void FrmMain::SetErrNum(std::int32_t v) {
    ErrNum = v;
    lblErrCounter.Caption = std::to_string(ErrNum);
}

void FrmMain::AddErrNum() {
    if (ErrNum == std::numeric_limits<std::int32_t>::max()) return;  // the addition fails
    SetErrNum(ErrNum + 1);
}

void FrmMain::Msg(Reason reason, std::initializer_list<std::string> args) {
    const ReasonRow& row = RowOf(reason);
    MsgBoxRequest box{ReasonText(reason, args), row.buttons, row.icon, std::nullopt, reason};
    if (row.title) box.title = TextOf(*row.title);
    // Msg returns nothing either way, so a caller never learns which button was pressed.
    if (takeBox && takeBox(box)) return;
    dialogs.msgBox(box);
}

}  // namespace tq
