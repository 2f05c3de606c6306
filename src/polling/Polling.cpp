// Register query, register value display, cyclic polling.
#include "app/FrmMain.h"

namespace tq {

void FrmMain::comDoOnce_Click() {}
void FrmMain::cmdOneM_Click() {}
void FrmMain::cmdStopOnce_Click() {}
void FrmMain::Timer2_Timer() {}
void FrmMain::DecodeRegisterValues(const Bytes&) {}

}  // namespace tq
