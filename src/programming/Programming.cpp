// Serial-number file, write frame, write sequencing.
#include "app/FrmMain.h"

namespace tq {

void FrmMain::cmdSaveSn_Click() {}
void FrmMain::cmdOpenFile_Click() {}
bool FrmMain::WriteSensorSn() { return false; }
void FrmMain::DecodeWriteSn(const Bytes&) {}
void FrmMain::cmdFirst_Click() {}
void FrmMain::cmdWriteNext_Click() {}
void FrmMain::cmdWriteAllSn_Click() {}
void FrmMain::cmdStopWrite_Click() {}
void FrmMain::Timer3_Timer() {}

}  // namespace tq
