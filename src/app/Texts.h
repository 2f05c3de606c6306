#pragma once
// The texts the window shows the operator, byte for byte, and the titles of its boxes.

namespace tq::text {

inline constexpr const char* kMsgAddressFormat = "你输入的设备地址格式有误!";
inline constexpr const char* kMsgFunctionFormat = "你输入的功能码格式有误!";
inline constexpr const char* kMsgLengthFormat = "你输入的数据长度格式有误!";
inline constexpr const char* kMsgStartFormat = "你输入的起始地址格式有误!";
inline constexpr const char* kMsgLengthRange = "你输入的数据长度格式有误,正确的值应该为1-24!";
inline constexpr const char* kMsgPortNotOpen = "打开串口出错，请确定串口是否已被占用";
inline constexpr const char* kMsgIntervalFormat =
    "你输入的定时时长格式有误，应该为数字，值范围为100-60000!";
inline constexpr const char* kMsgIntervalRange =
    "你输入的定时时长格式有误，应该为数字，值范围为50-60000!";
inline constexpr const char* kMsgAddressRange = "你输入的设备地址格式有误,正确的值应该为0-255!";
inline constexpr const char* kMsgPositionFormat = "你输入的传感器编号格式有误!";
inline constexpr const char* kMsgPositionRange = "你输入的传感器编号格式有误,正确的值应该为1-24!";
inline constexpr const char* kMsgPositionByte = "你输入的传感器编号格式有误,正确的值应该为1-255!";
inline constexpr const char* kMsgSingleSensor =
    "请确保模块上只接了一个传感器，并指定了正确的传感器编号";
inline constexpr const char* kMsgReadPosition = "你输入的传感器编号格式有误，正确值为1-24!";
inline constexpr const char* kMsgProgFormat = "你输入的编程格式有误，正确值为1-24!";
inline constexpr const char* kMsgReadDone = "读取完成";
inline constexpr const char* kTitleSystem = "系统提示";
inline constexpr const char* kTextPosition = "传感器编号:";
inline constexpr const char* kTextSerial = "序列号为：";
inline constexpr const char* kTextFound = "当前设备搜索到的传感器个数为:";
inline constexpr const char* kMsgNewAddressRange = "请指定正确的设备地址，正确值范围为0-249!";
inline constexpr const char* kTextCurrentAddress = "设备当前地址为:";
inline constexpr const char* kMsgFileData = "输入的文件数据格式有误！请检查";
inline constexpr const char* kTextChannelsBefore = "该设备共有";
inline constexpr const char* kTextChannelsAfter = "个通道";
inline constexpr const char* kOpenFilter = "序列号文件 (*.txt)|*.txt|所有文件（*）|*.*";
inline constexpr const char* kOpenTitle = "打开文件";
inline constexpr const char* kTextWrittenBefore = "成功将编号为:";
inline constexpr const char* kTextWrittenMiddle = "的传感器序列号写为：";
inline constexpr const char* kMsgImportFirst = "请先导入按正确的传感器序列号格式";
inline constexpr const char* kTitleOrvane = "Orvane提示";
inline constexpr const char* kMsgWrapBefore = "导入的序列号条数仅为";
inline constexpr const char* kMsgWrapAfter = ",下一个就循环操作了！";
inline constexpr const char* kMsgWriteDone = "操作结束";
inline constexpr const char* kSaveFilter = "txt|*.txt";
inline constexpr const char* kMsgSaveFailed = "无法保存序列号文件：";
inline constexpr const char* kMsgAutoStopped = "自动写入已停止：";
inline constexpr const char* kMsgSelectPort = "请选择端口";
inline constexpr const char* kMsgSettingsSaved = "串口设置保存成功";

}  // namespace tq::text
