// Start-up, port selection and settings save.
#include "app/FrmMain.h"

namespace tq {

void FrmMain::Form_Load() {}
void FrmMain::Combo1_Click() {}
void FrmMain::cmdCom_Click() {}
void FrmMain::OpenOnComm() {}
void FrmMain::CloseOnComm() {}

}  // namespace tq
