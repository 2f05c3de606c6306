#include "link/Texts.h"

#include <array>

#include "link/EnumTable.h"

namespace tq {
namespace {

using T = TextId;

// The window's texts, byte for byte.
constexpr TextRow kDefault[] = {
    {T::None, ""},
    {T::WindowCaption, "TQ4710K MODBUS温度采集模块工具软件V14.11.10"},
    {T::Ellipsis, "…"},
    {T::TitleSystem, "系统提示"},
    {T::TitleOrvane, "Orvane提示"},
    {T::TitleSystemInfo, "系统信息"},
    {T::StationFormat, "你输入的设备地址格式有误!"},
    {T::StationRange, "你输入的设备地址格式有误,正确的值应该为0-255!"},
    {T::FunctionFormat, "你输入的功能码格式有误!"},
    {T::CountFormat, "你输入的数据长度格式有误!"},
    {T::CountRange, "你输入的数据长度格式有误,正确的值应该为1-24!"},
    {T::StartFormat, "你输入的起始地址格式有误!"},
    {T::PortNotOpen, "打开串口出错，请确定串口是否已被占用"},
    {T::IntervalNotNumeric, "你输入的定时时长格式有误，应该为数字，值范围为100-60000!"},
    {T::IntervalRange, "你输入的定时时长格式有误，应该为数字，值范围为50-60000!"},
    {T::PositionFormat, "你输入的传感器编号格式有误!"},
    {T::PositionRange, "你输入的传感器编号格式有误,正确的值应该为1-24!"},
    {T::OneSensorOnly, "请确保模块上只接了一个传感器，并指定了正确的传感器编号"},
    {T::ReadPositionFormat, "你输入的传感器编号格式有误，正确值为1-24!"},
    {T::ReadPositionRange, "你输入的传感器编号格式有误,正确的值应该为1-255!"},
    {T::ProgrammingFormat, "你输入的编程格式有误，正确值为1-24!"},
    {T::NewAddressRange, "请指定正确的设备地址，正确值范围为0-249!"},
    {T::ReadDone, "读取完成"},
    {T::ReadDoneFailed, "读取完成，以下位置未读到有效应答：{}"},
    {T::SaveFailed, "无法保存序列号文件：{}：{}"},
    {T::ImportFormat, "输入的文件数据格式有误！请检查"},
    {T::WriteNotImported, "请先导入按正确的传感器序列号格式"},
    {T::WriteWrap, "导入的序列号条数仅为{},下一个就循环操作了！"},
    {T::WriteDone, "操作结束"},
    {T::WriteDoneFailed, "操作结束，以下位置未收到写入确认：{}"},
    {T::AutoWriteBadPosition, "自动写入已停止：目标传感器编号 {} 无效。"},
    {T::AutoWriteBadEntry,
     "自动写入已停止：导入的第 {} 条序列号格式有误，请先导入按正确的传感器序列号格式。"},
    {T::AutoWriteBadAddress, "自动写入已停止：设备地址 {} 无效，正确的值应该为0-255。"},
    {T::AutoWriteBadSerialByte, "自动写入已停止：序列号第 {} 个字节 {} 无效。"},
    {T::PortNotSelected, "请选择端口"},
    {T::PortInUse, "所选的串行端口已被其他设备所使用!"},
    {T::SettingsSaved, "串口设置保存成功"},
    {T::SettingsSaveFailed, "串口设置保存失败：{}：{}"},
    {T::RecordStoreUnavailable, "无法写入生产记录：{}\n未向模块发送任何命令。"},
    {T::RecordIncomplete, "生产记录未能写完整：{}\n该记录保留为“中断”。"},
    {T::ReadBackEqual, "写入后校验完成：{} 个位置读回的序列号均与导入的文件一致。"},
    {T::ReadBackDifferent, "写入后校验未通过：\n{}"},
    {T::ReadBackCancelled, "写入后校验未完成：{}（已校验 {}/{} 个位置）。"},
    {T::RecordPositionFailed,
     "无法写入生产记录：{}\n已停止，此后未再向模块发送命令。\n已发给模块的位置：{}\n"
     "已记入生产记录的位置：{}"},
    {T::FileNotFound, "所在文件夹不存在"},
    {T::FileIsFolder, "同名的文件夹已存在"},
    {T::FileNotAFile, "不是文件、设备或管道"},
    {T::FileNoPermission, "没有写入权限"},
    {T::FileReadOnlyDisk, "所在磁盘为只读"},
    {T::FileDiskFull, "磁盘空间不足"},
    {T::FileTooLarge, "文件超出允许的大小"},
    {T::FileDiskError, "磁盘读写错误"},
    {T::FileNoReader, "没有程序读取该管道"},
    {T::FileNotTaking, "设备或管道长时间不接收数据"},
    {T::FileLinkLoop, "符号链接层数过多"},
    {T::FileOther, "无法写入文件（{}）"},
    {T::LinePosition, "传感器编号:"},
    {T::LineSerial, "序列号为："},
    {T::LineFound, "当前设备搜索到的传感器个数为:"},
    {T::LineCurrentAddress, "设备当前地址为:"},
    {T::LineChannelsBefore, "该设备共有"},
    {T::LineChannelsAfter, "个通道"},
    {T::LineWrittenBefore, "成功将编号为:"},
    {T::LineWrittenMiddle, "的传感器序列号写为："},
    {T::OpenFilter, "序列号文件 (*.txt)|*.txt|所有文件（*）|*.*"},
    {T::OpenTitle, "打开文件"},
    {T::SaveFilter, "txt|*.txt"},
    {T::ProgressReading, "读取序列号"},
    {T::ProgressWriting, "写入序列号"},
    {T::ProgressPollingHeld, "  循环查询已暂停，结束后自动继续"},
    {T::CommandQuery, "寄存器查询"},
    {T::CommandIdentify, "传感器识别"},
    {T::CommandReadSn, "读序列号"},
    {T::CommandAddress, "设备地址"},
    {T::CommandSearch, "传感器搜索"},
    {T::CommandWriteSn, "写序列号"},
    {T::CommandReadBack, "写入后校验"},
    {T::OperationIdentify, "识别"},
    {T::OperationReadSn, "读取序列号"},
    {T::OperationChangeAddress, "修改地址"},
    {T::OperationWriteSn, "写入序列号"},
    {T::ListSeparator, "、"},
    {T::NoteSeparator, "；"},
    {T::NoteNone, "无"},
    {T::NoteNoReply, "无应答"},
    {T::NoteAddressNotConfirmed, "模块未确认地址修改"},
    {T::NoteNoReplyAt, "无应答：位置 {}"},
    {T::NoteNotConfirmedAt, "未确认：位置 {}"},
    {T::NoteDifferentAt, "读回不一致：位置 {}"},
    {T::NoteReadUnfinished, "自动读取未完成：已发送 {}/{} 个位置"},
    {T::NoteWriteUnfinished, "自动写入未完成：已发送 {}/{} 个位置"},
    {T::NoteReadBackUnfinished, "写入后校验未完成：{}（已校验 {}/{} 个位置）"},
    {T::ReadBackOtherCommand, "发送了其他命令"},
    {T::ReadBackNotSent, "命令未能发出"},
    {T::ReadBackPortClosed, "串口未打开"},
    {T::ReadBackLineDifferent, "位置 {}：读回 {}，应为 {}"},
    {T::ReadBackLineNoReply, "位置 {}：无应答"},
    {T::ReadBackProgress, "校验序列号 {}/{}"},
};

static_assert(RowsFollowEnum(kDefault, &TextRow::id, kTextCount),
              "kDefault must hold one row per TextId, in the order of the enum");

// The window's texts in English, one row per ID in the order of the enum.
constexpr TextRow kEnglish[] = {
    {T::None, ""},
    {T::WindowCaption, "TQ4710K MODBUS Temperature Acquisition Module Tool V14.11.10"},
    {T::Ellipsis, "..."},
    {T::TitleSystem, "System"},
    {T::TitleOrvane, "Orvane"},
    {T::TitleSystemInfo, "System information"},
    {T::StationFormat, "The device address you entered is not valid!"},
    {T::StationRange, "The device address you entered is not valid; it should be 0-255!"},
    {T::FunctionFormat, "The function code you entered is not valid!"},
    {T::CountFormat, "The data length you entered is not valid!"},
    {T::CountRange, "The data length you entered is not valid; it should be 1-24!"},
    {T::StartFormat, "The start address you entered is not valid!"},
    {T::PortNotOpen, "The serial port could not be opened; check whether it is in use"},
    {T::IntervalNotNumeric,
     "The interval you entered is not valid; it should be a number from 100 to 60000!"},
    {T::IntervalRange,
     "The interval you entered is not valid; it should be a number from 50 to 60000!"},
    {T::PositionFormat, "The sensor number you entered is not valid!"},
    {T::PositionRange, "The sensor number you entered is not valid; it should be 1-24!"},
    {T::OneSensorOnly,
     "Make sure that only one sensor is connected to the module and the sensor number is "
     "right"},
    {T::ReadPositionFormat, "The sensor number you entered is not valid; it should be 1-24!"},
    {T::ReadPositionRange, "The sensor number you entered is not valid; it should be 1-255!"},
    {T::ProgrammingFormat, "The number you entered is not valid; it should be 1-24!"},
    {T::NewAddressRange, "Enter a valid device address, from 0 to 249!"},
    {T::ReadDone, "Reading done"},
    {T::ReadDoneFailed, "Reading done; no valid reply from these positions: {}"},
    {T::SaveFailed, "The serial number file could not be saved: {}: {}"},
    {T::ImportFormat, "The data of the file is not valid! Please check it"},
    {T::WriteNotImported, "First import serial numbers in the right format"},
    {T::WriteWrap,
     "Only {} serial numbers were imported; the next one starts again from the first!"},
    {T::WriteDone, "Done"},
    {T::WriteDoneFailed, "Done; writing was not confirmed at these positions: {}"},
    {T::AutoWriteBadPosition, "Automatic writing stopped: the sensor number {} is not valid."},
    {T::AutoWriteBadEntry,
     "Automatic writing stopped: imported serial number {} is not valid; first import serial "
     "numbers in the right format."},
    {T::AutoWriteBadAddress,
     "Automatic writing stopped: the device address {} is not valid; it should be 0-255."},
    {T::AutoWriteBadSerialByte,
     "Automatic writing stopped: byte {} of the serial number, {}, is not valid."},
    {T::PortNotSelected, "Please choose a port"},
    {T::PortInUse, "The chosen serial port is used by another device!"},
    {T::SettingsSaved, "The port settings were saved"},
    {T::SettingsSaveFailed, "The port settings could not be saved: {}: {}"},
    {T::RecordStoreUnavailable,
     "The production record cannot be written: {}\nNo command was sent to the module."},
    {T::RecordIncomplete,
     "The production record could not be completed: {}\nThe record is kept as \"Aborted\"."},
    {T::ReadBackEqual,
     "Check after writing done: the serial numbers read back from all {} positions match the "
     "imported file."},
    {T::ReadBackDifferent, "Check after writing failed:\n{}"},
    {T::ReadBackCancelled, "Check after writing not finished: {} ({}/{} positions checked)."},
    {T::RecordPositionFailed,
     "The production record cannot be written: {}\nStopped; no further command was sent to the "
     "module.\nPositions sent to the module: {}\nPositions in the production record: {}"},
    {T::FileNotFound, "the folder does not exist"},
    {T::FileIsFolder, "a folder of that name exists"},
    {T::FileNotAFile, "not a file, device or pipe"},
    {T::FileNoPermission, "no permission to write"},
    {T::FileReadOnlyDisk, "the disk is read-only"},
    {T::FileDiskFull, "the disk is full"},
    {T::FileTooLarge, "the file is larger than allowed"},
    {T::FileDiskError, "disk read or write error"},
    {T::FileNoReader, "no program reads the pipe"},
    {T::FileNotTaking, "the device or pipe takes no data for a long time"},
    {T::FileLinkLoop, "too many levels of symbolic links"},
    {T::FileOther, "the file cannot be written ({})"},
    {T::LinePosition, "Sensor number: "},
    {T::LineSerial, "  serial number: "},
    {T::LineFound, "Sensors found by the device: "},
    {T::LineCurrentAddress, "Current device address: "},
    {T::LineChannelsBefore, "The device has "},
    {T::LineChannelsAfter, " channels"},
    {T::LineWrittenBefore, "Serial number of sensor number "},
    {T::LineWrittenMiddle, " written as: "},
    {T::OpenFilter, "Serial number files (*.txt)|*.txt|All files (*)|*.*"},
    {T::OpenTitle, "Open file"},
    {T::SaveFilter, "txt|*.txt"},
    {T::ProgressReading, "Reading serial numbers"},
    {T::ProgressWriting, "Writing serial numbers"},
    {T::ProgressPollingHeld, "  cyclic polling paused, resumes afterwards"},
    {T::CommandQuery, "Register query"},
    {T::CommandIdentify, "Sensor identification"},
    {T::CommandReadSn, "Read serial number"},
    {T::CommandAddress, "Device address"},
    {T::CommandSearch, "Sensor search"},
    {T::CommandWriteSn, "Write serial number"},
    {T::CommandReadBack, "Check after writing"},
    {T::OperationIdentify, "Identify"},
    {T::OperationReadSn, "Read serial numbers"},
    {T::OperationChangeAddress, "Change address"},
    {T::OperationWriteSn, "Write serial numbers"},
    {T::ListSeparator, ", "},
    {T::NoteSeparator, "; "},
    {T::NoteNone, "none"},
    {T::NoteNoReply, "no reply"},
    {T::NoteAddressNotConfirmed, "the module did not confirm the address change"},
    {T::NoteNoReplyAt, "no reply: positions {}"},
    {T::NoteNotConfirmedAt, "not confirmed: positions {}"},
    {T::NoteDifferentAt, "read back different: positions {}"},
    {T::NoteReadUnfinished, "automatic reading not finished: {}/{} positions sent"},
    {T::NoteWriteUnfinished, "automatic writing not finished: {}/{} positions sent"},
    {T::NoteReadBackUnfinished, "check after writing not finished: {} ({}/{} positions checked)"},
    {T::ReadBackOtherCommand, "another command was sent"},
    {T::ReadBackNotSent, "the command could not be sent"},
    {T::ReadBackPortClosed, "the serial port is not open"},
    {T::ReadBackLineDifferent, "position {}: read back {}, expected {}"},
    {T::ReadBackLineNoReply, "position {}: no reply"},
    {T::ReadBackProgress, "Checking serial numbers {}/{}"},
};

static_assert(RowsFollowEnum(kEnglish, &TextRow::id, kTextCount),
              "kEnglish must hold one row per TextId, in the order of the enum");

std::array<const char*, kTextCount> DefaultTexts() {
    std::array<const char*, kTextCount> texts{};
    for (std::size_t i = 0; i < kTextCount; ++i) texts[i] = kDefault[i].text;
    return texts;
}

std::array<const char*, kTextCount>& InUse() {
    static std::array<const char*, kTextCount> texts = DefaultTexts();
    return texts;
}

}  // namespace

const char* TextOf(TextId id) {
    const auto i = static_cast<std::size_t>(id);
    return i < kTextCount ? InUse()[i] : "";
}

std::string TextOf(TextId id, std::initializer_list<std::string> args) {
    const std::string text = TextOf(id);
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "{}") == 0 && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::span<const TextRow> DefaultCatalogue() {
    return kDefault;
}

std::span<const TextRow> EnglishCatalogue() {
    return kEnglish;
}

void UseCatalogue(std::span<const TextRow> rows) {
    auto& texts = InUse();
    texts = DefaultTexts();
    for (const TextRow& row : rows) {
        const auto i = static_cast<std::size_t>(row.id);
        if (i < kTextCount && row.text) texts[i] = row.text;
    }
}

}  // namespace tq
