#include "app/Reasons.h"

#include <array>
#include <cstddef>

#include "app/Dialogs.h"
#include "link/AtomicFile.h"

namespace tq {
namespace {

using B = MsgButtons;
using I = MsgIcon;
using F = Field;
using R = Reason;

constexpr const char* kSystem = "系统提示";
constexpr const char* kOrvane = "Orvane提示";

// The texts of every message box the window's handlers open, byte for byte.
constexpr ReasonRow kRows[] = {
    {R::None, F::None, "", B::Ok, I::None, nullptr},
    {R::StationNotNumeric, F::Station, "你输入的设备地址格式有误!", B::Ok, I::None, nullptr},
    {R::QueryStationNotByte, F::Station, "你输入的设备地址格式有误!", B::Ok, I::None, nullptr},
    {R::FunctionNotNumeric, F::Function, "你输入的功能码格式有误!", B::Ok, I::None, nullptr},
    {R::FunctionNotByte, F::Function, "你输入的功能码格式有误!", B::Ok, I::None, nullptr},
    {R::CountNotNumeric, F::Count, "你输入的数据长度格式有误!", B::Ok, I::None, nullptr},
    {R::CountOutOfRange, F::Count, "你输入的数据长度格式有误,正确的值应该为1-24!", B::Ok, I::None,
     nullptr},
    {R::StartNotNumeric, F::Start, "你输入的起始地址格式有误!", B::Ok, I::None, nullptr},
    {R::StartNotByte, F::Start, "你输入的起始地址格式有误!", B::Ok, I::None, nullptr},
    {R::PortNotOpen, F::Port, "打开串口出错，请确定串口是否已被占用", B::Ok, I::None, nullptr},
    {R::IntervalNotNumeric, F::Interval, "你输入的定时时长格式有误，应该为数字，值范围为100-60000!",
     B::Ok, I::None, nullptr},
    {R::IntervalOutOfRange, F::Interval, "你输入的定时时长格式有误，应该为数字，值范围为50-60000!",
     B::Ok, I::None, nullptr},
    {R::StationNotByte, F::Station, "你输入的设备地址格式有误,正确的值应该为0-255!", B::Ok, I::None,
     nullptr},
    {R::IdentifyPositionNotNumeric, F::IdentifyPosition, "你输入的传感器编号格式有误!", B::Ok,
     I::None, nullptr},
    {R::IdentifyPositionOutOfRange, F::IdentifyPosition,
     "你输入的传感器编号格式有误,正确的值应该为1-24!", B::Ok, I::None, nullptr},
    {R::ObjPositionZero, F::ObjPosition, "请确保模块上只接了一个传感器，并指定了正确的传感器编号",
     B::Ok, I::None, nullptr},
    {R::ReadPositionNotNumeric, F::ReadPosition, "你输入的传感器编号格式有误，正确值为1-24!", B::Ok,
     I::None, nullptr},
    {R::ReadPositionNotInt16, F::ReadPosition, "你输入的传感器编号格式有误，正确值为1-24!", B::Ok,
     I::None, nullptr},
    {R::ReadPositionNotByte, F::ReadPosition, "你输入的传感器编号格式有误,正确的值应该为1-255!",
     B::Ok, I::None, nullptr},
    {R::ReadCountNotNumeric, F::Count, "你输入的数据长度格式有误!", B::Ok, I::None, nullptr},
    {R::ReadDone, F::Progress, "读取完成", B::Ok, I::None, kSystem},
    {R::ReadDoneFailed, F::Progress, "读取完成，以下位置未读到有效应答：{}", B::Ok, I::Exclamation,
     kSystem},
    {R::ReadAllPositionNotNumeric, F::ReadPosition, "你输入的编程格式有误，正确值为1-24!", B::Ok,
     I::None, nullptr},
    {R::ReadAllPositionOutOfRange, F::ReadPosition,
     "你输入的传感器编号格式有误,正确的值应该为1-24!", B::Ok, I::None, nullptr},
    {R::NewAddressNotNumeric, F::NewAddress, "你输入的设备地址格式有误!", B::Ok, I::None, nullptr},
    {R::NewAddressOutOfRange, F::NewAddress, "请指定正确的设备地址，正确值范围为0-249!", B::Ok,
     I::None, nullptr},
    {R::CurrentAddressNotNumeric, F::CurrentAddress, "你输入的设备地址格式有误!", B::Ok, I::None,
     nullptr},
    {R::CurrentAddressNotByte, F::CurrentAddress, "你输入的设备地址格式有误,正确的值应该为0-255!",
     B::Ok, I::None, nullptr},
    {R::SaveCountNotNumeric, F::ReadPosition, "你输入的编程格式有误，正确值为1-24!", B::Ok, I::None,
     nullptr},
    {R::SaveCountOutOfRange, F::ReadPosition, "你输入的传感器编号格式有误,正确的值应该为1-24!",
     B::Ok, I::None, nullptr},
    {R::SaveFailed, F::SnFile, "无法保存序列号文件：{}：{}", B::Ok, I::Critical, nullptr},
    {R::ImportCancelled, F::SnFile, "输入的文件数据格式有误！请检查", B::Ok, I::None, nullptr},
    {R::ImportUnreadable, F::SnFile, "输入的文件数据格式有误！请检查", B::Ok, I::None, nullptr},
    {R::ImportDamaged, F::SnFile, "输入的文件数据格式有误！请检查", B::Ok, I::None, nullptr},
    {R::WriteNotImported, F::ImportedEntry, "请先导入按正确的传感器序列号格式", B::Ok, I::None,
     kOrvane},
    {R::WriteWrap, F::Progress, "导入的序列号条数仅为{},下一个就循环操作了！", B::OkCancel, I::None,
     nullptr},
    {R::WriteDone, F::Progress, "操作结束", B::OkCancel, I::None, kSystem},
    {R::WriteDoneFailed, F::Progress, "操作结束，以下位置未收到写入确认：{}", B::OkCancel,
     I::Exclamation, kSystem},
    {R::AutoWriteBadPosition, F::ObjPosition, "自动写入已停止：目标传感器编号 {} 无效。", B::Ok,
     I::Exclamation, kOrvane},
    {R::AutoWriteBadEntry, F::ImportedEntry,
     "自动写入已停止：导入的第 {} 条序列号格式有误，请先导入按正确的传感器序列号格式。", B::Ok,
     I::Exclamation, kOrvane},
    {R::AutoWriteBadAddress, F::Station, "自动写入已停止：设备地址 {} 无效，正确的值应该为0-255。",
     B::Ok, I::Exclamation, kOrvane},
    {R::AutoWriteBadSerialByte, F::SerialByte, "自动写入已停止：序列号第 {} 个字节 {} 无效。",
     B::Ok, I::Exclamation, kOrvane},
    {R::PortNotSelected, F::Port, "请选择端口", B::Ok, I::None, nullptr},
    {R::PortInUse, F::Port, "所选的串行端口已被其他设备所使用!", B::Ok, I::Exclamation, "系统信息"},
    {R::SettingsSaved, F::Progress, "串口设置保存成功", B::Ok, I::None, kSystem},
    {R::SettingsSaveFailed, F::CommSet, "串口设置保存失败：{}：{}", B::Ok, I::Critical, kSystem},
    {R::RecordStoreUnavailable, F::Records, "无法写入生产记录：{}\n未向模块发送任何命令。", B::Ok,
     I::Critical, kSystem},
    {R::RecordIncomplete, F::Records, "生产记录未能写完整：{}\n该记录保留为“中断”。", B::Ok,
     I::Exclamation, kSystem},
    {R::ReadBackEqual, F::Records, "写入后校验完成：{} 个位置读回的序列号均与导入的文件一致。",
     B::Ok, I::Information, kSystem},
    {R::ReadBackDifferent, F::Records, "写入后校验未通过：\n{}", B::Ok, I::Exclamation, kSystem},
    {R::ReadBackCancelled, F::Records, "写入后校验未完成：{}（已校验 {}/{} 个位置）。", B::Ok,
     I::Exclamation, kSystem},
    {R::RecordPositionFailed, F::Records,
     "无法写入生产记录：{}\n已停止，此后未再向模块发送命令。\n已发给模块的位置：{}\n"
     "已记入生产记录的位置：{}",
     B::Ok, I::Critical, kSystem},
};

constexpr std::size_t kReasonCount = static_cast<std::size_t>(Reason::RecordPositionFailed) + 1;

// Row k is the row of reason k: checked once, at compile time.
constexpr bool InOrder() {
    if (std::size(kRows) != kReasonCount) return false;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        if (static_cast<std::size_t>(kRows[i].reason) != i) return false;
    }
    return true;
}
static_assert(InOrder(), "kRows must hold one row per Reason, in the order of the enum");

// Why a save failed, by the link's failure codes, in their order. "{}" stands for the
// system's own words.
struct FileFailureRow {
    FileFailure failure;
    const char* text;
};
constexpr FileFailureRow kFileFailureRows[] = {
    {FileFailure::None, ""},
    {FileFailure::NotFound, "所在文件夹不存在"},
    {FileFailure::IsFolder, "同名的文件夹已存在"},
    {FileFailure::NotAFile, "不是文件、设备或管道"},
    {FileFailure::NoPermission, "没有写入权限"},
    {FileFailure::ReadOnlyDisk, "所在磁盘为只读"},
    {FileFailure::DiskFull, "磁盘空间不足"},
    {FileFailure::TooLarge, "文件超出允许的大小"},
    {FileFailure::DiskError, "磁盘读写错误"},
    {FileFailure::NoReader, "没有程序读取该管道"},
    {FileFailure::NotTaking, "设备或管道长时间不接收数据"},
    {FileFailure::LinkLoop, "符号链接层数过多"},
    {FileFailure::Other, "无法写入文件（{}）"},
};

constexpr bool FileFailuresInOrder() {
    if (std::size(kFileFailureRows) != static_cast<std::size_t>(FileFailure::Other) + 1) {
        return false;
    }
    for (std::size_t i = 0; i < std::size(kFileFailureRows); ++i) {
        if (static_cast<std::size_t>(kFileFailureRows[i].failure) != i) return false;
    }
    return true;
}
static_assert(FileFailuresInOrder(),
              "kFileFailureRows must hold one row per FileFailure, in the order of the enum");

}  // namespace

std::string SaveFailureText(const FileResult& r) {
    const auto i = static_cast<std::size_t>(r.failure);
    const std::string text = kFileFailureRows[i < std::size(kFileFailureRows) ? i : 0].text;
    const auto slot = text.find("{}");
    if (slot == std::string::npos) return text;
    return text.substr(0, slot) + DescribeFileFailure(r) + text.substr(slot + 2);
}

const ReasonRow& RowOf(Reason reason) {
    const auto i = static_cast<std::size_t>(reason);
    return kRows[i < kReasonCount ? i : 0];
}

std::string ReasonText(Reason reason, std::initializer_list<std::string> args) {
    const std::string text = RowOf(reason).text;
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

}  // namespace tq
