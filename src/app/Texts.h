#pragma once
// The texts the window shows the operator outside its message boxes, byte for byte: the lines
// of TXTSN and the file dialogs. The texts of the message boxes are in the table of reasons
// (app/Reasons.h).

namespace tq::text {

inline constexpr const char* kTextPosition = "传感器编号:";
inline constexpr const char* kTextSerial = "序列号为：";
inline constexpr const char* kTextFound = "当前设备搜索到的传感器个数为:";
inline constexpr const char* kTextCurrentAddress = "设备当前地址为:";
inline constexpr const char* kTextChannelsBefore = "该设备共有";
inline constexpr const char* kTextChannelsAfter = "个通道";
inline constexpr const char* kOpenFilter = "序列号文件 (*.txt)|*.txt|所有文件（*）|*.*";
inline constexpr const char* kOpenTitle = "打开文件";
inline constexpr const char* kTextWrittenBefore = "成功将编号为:";
inline constexpr const char* kTextWrittenMiddle = "的传感器序列号写为：";
inline constexpr const char* kSaveFilter = "txt|*.txt";

}  // namespace tq::text
