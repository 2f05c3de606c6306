// Sensor identification, serial-number reading, sensor search.
#include "app/FrmMain.h"

namespace tq {

void FrmMain::cmdAutoInput_Click() {}
void FrmMain::DecodeIdentification(const Bytes&) {}
void FrmMain::ReadSensorID(std::int16_t) {}
void FrmMain::cmdReadSensorID_Click() {}
void FrmMain::cmdReadSNAll_Click() {}
void FrmMain::Timer6_Timer() {}
void FrmMain::DecodeSerialNumber(const Bytes&) {}
void FrmMain::cmdAutoSearch_Click() {}
void FrmMain::DecodeSearch(const Bytes&) {}

}  // namespace tq
