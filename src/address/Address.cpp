// Read and change the device address.
#include "app/FrmMain.h"

namespace tq {

void FrmMain::cmdReadAdd_Click() {}
void FrmMain::cmdChangeID_Click() {}
void FrmMain::DecodeAddress(const Bytes&) {}

}  // namespace tq
