/*
 * Turns a Reason into the field, text and look of its message box, and a failed save into a
 * sentence for the operator. Both lookups use the enum value directly as an index into a constant
 * table, and compile-time checks tie the row order to the enums. FrmMain::Msg takes the look from
 * RowOf and the finished text from ReasonText. A failed save takes two steps: SaveFailureText
 * words the cause, and that string then serves as an argument of SaveFailed or SettingsSaveFailed.
 * Nothing here changes at run time, so the functions can be called in any order.
 */
#include "app/Reasons.h"

#include <array>
#include <cstddef>

#include "app/Dialogs.h"
#include "link/AtomicFile.h"
#include "link/EnumTable.h"
#include "link/Texts.h"

namespace tq {
namespace {

using B = MsgButtons;
using I = MsgIcon;
using F = Field;
using R = Reason;
using T = TextId;

// Every message box the window's handlers open: its field, its text in the catalogue
// (link/Texts.cpp), its look.
constexpr ReasonRow kRows[] = {
    {R::None, F::None, T::None, B::Ok, I::None, std::nullopt},
    {R::StationNotNumeric, F::Station, T::StationFormat, B::Ok, I::None, std::nullopt},
    {R::QueryStationNotByte, F::Station, T::StationFormat, B::Ok, I::None, std::nullopt},
    {R::FunctionNotNumeric, F::Function, T::FunctionFormat, B::Ok, I::None, std::nullopt},
    {R::FunctionNotByte, F::Function, T::FunctionFormat, B::Ok, I::None, std::nullopt},
    {R::CountNotNumeric, F::Count, T::CountFormat, B::Ok, I::None, std::nullopt},
    {R::CountOutOfRange, F::Count, T::CountRange, B::Ok, I::None, std::nullopt},
    {R::StartNotNumeric, F::Start, T::StartFormat, B::Ok, I::None, std::nullopt},
    {R::StartNotByte, F::Start, T::StartFormat, B::Ok, I::None, std::nullopt},
    {R::PortNotOpen, F::Port, T::PortNotOpen, B::Ok, I::None, std::nullopt},
    {R::IntervalNotNumeric, F::Interval, T::IntervalNotNumeric, B::Ok, I::None, std::nullopt},
    {R::IntervalOutOfRange, F::Interval, T::IntervalRange, B::Ok, I::None, std::nullopt},
    {R::StationNotByte, F::Station, T::StationRange, B::Ok, I::None, std::nullopt},
    {R::IdentifyPositionNotNumeric, F::IdentifyPosition, T::PositionFormat, B::Ok, I::None,
     std::nullopt},
    {R::IdentifyPositionOutOfRange, F::IdentifyPosition, T::PositionRange, B::Ok, I::None,
     std::nullopt},
    {R::ObjPositionZero, F::ObjPosition, T::OneSensorOnly, B::Ok, I::None, std::nullopt},
    {R::ReadPositionNotNumeric, F::ReadPosition, T::ReadPositionFormat, B::Ok, I::None,
     std::nullopt},
    {R::ReadPositionNotInt16, F::ReadPosition, T::ReadPositionFormat, B::Ok, I::None, std::nullopt},
    {R::ReadPositionNotByte, F::ReadPosition, T::ReadPositionRange, B::Ok, I::None, std::nullopt},
    {R::ReadCountNotNumeric, F::Count, T::CountFormat, B::Ok, I::None, std::nullopt},
    {R::ReadDone, F::Progress, T::ReadDone, B::Ok, I::None, T::TitleSystem},
    {R::ReadDoneFailed, F::Progress, T::ReadDoneFailed, B::Ok, I::Exclamation, T::TitleSystem},
    {R::ReadAllPositionNotNumeric, F::ReadPosition, T::ProgrammingFormat, B::Ok, I::None,
     std::nullopt},
    {R::ReadAllPositionOutOfRange, F::ReadPosition, T::PositionRange, B::Ok, I::None, std::nullopt},
    {R::NewAddressNotNumeric, F::NewAddress, T::StationFormat, B::Ok, I::None, std::nullopt},
    {R::NewAddressOutOfRange, F::NewAddress, T::NewAddressRange, B::Ok, I::None, std::nullopt},
    {R::CurrentAddressNotNumeric, F::CurrentAddress, T::StationFormat, B::Ok, I::None,
     std::nullopt},
    {R::CurrentAddressNotByte, F::CurrentAddress, T::StationRange, B::Ok, I::None, std::nullopt},
    {R::SaveCountNotNumeric, F::ReadPosition, T::ProgrammingFormat, B::Ok, I::None, std::nullopt},
    {R::SaveCountOutOfRange, F::ReadPosition, T::PositionRange, B::Ok, I::None, std::nullopt},
    {R::SaveFailed, F::SnFile, T::SaveFailed, B::Ok, I::Critical, std::nullopt},
    {R::ImportCancelled, F::SnFile, T::ImportFormat, B::Ok, I::None, std::nullopt},
    {R::ImportUnreadable, F::SnFile, T::ImportFormat, B::Ok, I::None, std::nullopt},
    {R::ImportDamaged, F::SnFile, T::ImportFormat, B::Ok, I::None, std::nullopt},
    {R::WriteNotImported, F::ImportedEntry, T::WriteNotImported, B::Ok, I::None, T::TitleOrvane},
    {R::WriteWrap, F::Progress, T::WriteWrap, B::OkCancel, I::None, std::nullopt},
    {R::WriteDone, F::Progress, T::WriteDone, B::OkCancel, I::None, T::TitleSystem},
    {R::WriteDoneFailed, F::Progress, T::WriteDoneFailed, B::OkCancel, I::Exclamation,
     T::TitleSystem},
    {R::AutoWriteBadPosition, F::ObjPosition, T::AutoWriteBadPosition, B::Ok, I::Exclamation,
     T::TitleOrvane},
    {R::AutoWriteBadEntry, F::ImportedEntry, T::AutoWriteBadEntry, B::Ok, I::Exclamation,
     T::TitleOrvane},
    {R::AutoWriteBadAddress, F::Station, T::AutoWriteBadAddress, B::Ok, I::Exclamation,
     T::TitleOrvane},
    {R::AutoWriteBadSerialByte, F::SerialByte, T::AutoWriteBadSerialByte, B::Ok, I::Exclamation,
     T::TitleOrvane},
    {R::PortNotSelected, F::Port, T::PortNotSelected, B::Ok, I::None, std::nullopt},
    {R::PortInUse, F::Port, T::PortInUse, B::Ok, I::Exclamation, T::TitleSystemInfo},
    {R::SettingsSaved, F::Progress, T::SettingsSaved, B::Ok, I::None, T::TitleSystem},
    {R::SettingsSaveFailed, F::CommSet, T::SettingsSaveFailed, B::Ok, I::Critical, T::TitleSystem},
    {R::RecordStoreUnavailable, F::Records, T::RecordStoreUnavailable, B::Ok, I::Critical,
     T::TitleSystem},
    {R::RecordIncomplete, F::Records, T::RecordIncomplete, B::Ok, I::Exclamation, T::TitleSystem},
    {R::ReadBackEqual, F::Records, T::ReadBackEqual, B::Ok, I::Information, T::TitleSystem},
    {R::ReadBackDifferent, F::Records, T::ReadBackDifferent, B::Ok, I::Exclamation, T::TitleSystem},
    {R::ReadBackCancelled, F::Records, T::ReadBackCancelled, B::Ok, I::Exclamation, T::TitleSystem},
    {R::RecordPositionFailed, F::Records, T::RecordPositionFailed, B::Ok, I::Critical,
     T::TitleSystem},
};

// Counted from the last enumerator. A reason inserted earlier in the enum raises the count by
// itself, but one appended after RecordPositionFailed must be named here instead; otherwise RowOf
// treats it as out of range and hands back the row of None.
constexpr std::size_t kReasonCount = static_cast<std::size_t>(Reason::RecordPositionFailed) + 1;

// RowOf never searches for a matching reason, so two swapped rows would open the wrong box with no
// error at run time. The check stops the build instead. A new reason therefore needs its
// enumerator and its row at the same place in both lists.
static_assert(RowsFollowEnum(kRows, &ReasonRow::reason, kReasonCount),
              "kRows must hold one row per Reason, in the order of the enum");

// Why a save failed, by the link's failure codes, in their order. "{}" stands for the
// system's own words.
struct FileFailureRow {
    // Read only by the compile-time check below; the lookup goes by position and does not compare
    // it.
    FileFailure failure;
    TextId text;
};
// The position of a row is its key: DiskFull has the value 6 and so must stay the seventh row.
constexpr FileFailureRow kFileFailureRows[] = {
    {FileFailure::None, T::None},
    {FileFailure::NotFound, T::FileNotFound},
    {FileFailure::IsFolder, T::FileIsFolder},
    {FileFailure::NotAFile, T::FileNotAFile},
    {FileFailure::NoPermission, T::FileNoPermission},
    {FileFailure::ReadOnlyDisk, T::FileReadOnlyDisk},
    {FileFailure::DiskFull, T::FileDiskFull},
    {FileFailure::TooLarge, T::FileTooLarge},
    {FileFailure::DiskError, T::FileDiskError},
    {FileFailure::NoReader, T::FileNoReader},
    {FileFailure::NotTaking, T::FileNotTaking},
    {FileFailure::LinkLoop, T::FileLinkLoop},
    {FileFailure::Other, T::FileOther},
};

// The count rests on Other being the last enumerator of FileFailure. A failure code added before
// it fails the build until its row is put in here; one added after it would need this expression
// changed too.
static_assert(RowsFollowEnum(kFileFailureRows, &FileFailureRow::failure,
                             static_cast<std::size_t>(FileFailure::Other) + 1),
              "kFileFailureRows must hold one row per FileFailure, in the order of the enum");

}  // namespace

// Picks the catalogue text by r.failure and offers the system's description of the same result as
// its one argument. A result without a failure selects the row of None.
std::string SaveFailureText(const FileResult& r) {
    const auto i = static_cast<std::size_t>(r.failure);
    // A code beyond the table yields an empty string, so the box that quotes it still opens, only
    // without a cause. The cast to an unsigned type makes a negative value huge, and this one
    // comparison catches it as well.
    if (i >= std::size(kFileFailureRows)) return {};
    return TextOf(kFileFailureRows[i].text, {DescribeFileFailure(r)});
}

// The reference points into a table that lasts for the whole program, so callers may keep it.
// PortNotOpen, for example, has the value 9 and gets kRows[9], the tenth row.
const ReasonRow& RowOf(Reason reason) {
    const auto i = static_cast<std::size_t>(reason);
    // An out-of-range value falls back to row 0, the row of None, so the caller still gets a valid
    // row: an OK button, no icon and no title of its own.
    return kRows[i < kReasonCount ? i : 0];
}

// The arguments must come in the order of the "{}" in the catalogue text, as noted beside each
// enumerator: AutoWriteBadSerialByte takes the box number first and the box's text second. Neither
// their number nor their order is checked here.
std::string ReasonText(Reason reason, std::initializer_list<std::string> args) {
    return TextOf(RowOf(reason).text, args);
}

}  // namespace tq
