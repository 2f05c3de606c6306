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

void UseCatalogue(std::span<const TextRow> rows) {
    auto& texts = InUse();
    texts = DefaultTexts();
    for (const TextRow& row : rows) {
        const auto i = static_cast<std::size_t>(row.id);
        if (i < kTextCount && row.text) texts[i] = row.text;
    }
}

}  // namespace tq
