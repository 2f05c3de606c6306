#pragma once
// Why the window opens a message box: every box a handler opens carries one of these reasons
// beside its text, so that a caller (the command-line tool, the tests) knows which field or
// check it is about without reading the text. The table in Reasons.cpp holds, for each
// reason, the field, the ID of its text in the catalogue (link/Texts.h) and the look of the box.
#include <initializer_list>
#include <optional>
#include <string>

#include "link/Texts.h"

namespace tq {

enum class MsgButtons;
enum class MsgIcon;
struct FileResult;

// What a box is about: a field of the window, the port, a file, or the progress of a command.
enum class Field {
    None,
    Port,              // Combo1 and the serial port
    CommSet,           // the file comm.set
    Station,           // txtStationID
    Function,          // txtFunID
    Start,             // txtStartID
    Count,             // txtDataLength
    Interval,          // txtTimerSet
    IdentifyPosition,  // txtSensorReadID
    ObjPosition,       // txtObjSensorid: the write position, also the identification's gate
    ReadPosition,      // txtSensorid2
    CurrentAddress,    // txtSetID(0)
    NewAddress,        // txtSetID(1)
    SerialByte,        // txtSenseSn 0..7
    SnFile,            // the serial-number file (save and import)
    ImportedEntry,     // an entry of FileSn
    Progress,          // not a refusal: a reading, a writing or a save has come to its end
    Records,           // the production records and the read-back after writing
};

enum class Reason {
    None,
    // comDoOnce
    StationNotNumeric,    // "你输入的设备地址格式有误!"
    QueryStationNotByte,  // the same text: the query's address does not fit a byte
    FunctionNotNumeric,
    FunctionNotByte,
    CountNotNumeric,
    CountOutOfRange,  // 1 to 24
    StartNotNumeric,
    StartNotByte,
    PortNotOpen,
    // cmdOneM
    IntervalNotNumeric,
    IntervalOutOfRange,  // 50 to 60000
    // cmdAutoInput, cmdReadSensorID, cmdChangeID
    StationNotByte,  // "...正确的值应该为0-255!"
    IdentifyPositionNotNumeric,
    IdentifyPositionOutOfRange,  // 1 to 24
    ObjPositionZero,             // txtObjSensorid 0: one sensor only
    // cmdReadSensorID, Timer6, cmdReadSNAll
    ReadPositionNotNumeric,
    ReadPositionNotInt16,
    ReadPositionNotByte,  // a position above 255 (txtDataLength above 255)
    ReadCountNotNumeric,  // txtDataLength, the last position to read
    ReadDone,
    ReadDoneFailed,  // {} the positions that got no valid reply
    ReadAllPositionNotNumeric,
    ReadAllPositionOutOfRange,
    // cmdChangeID
    NewAddressNotNumeric,
    NewAddressOutOfRange,  // 0 to 249
    CurrentAddressNotNumeric,
    CurrentAddressNotByte,
    // cmdSaveSn
    SaveCountNotNumeric,
    SaveCountOutOfRange,
    SaveFailed,  // {} the file and why
    // cmdOpenFile
    ImportCancelled,
    ImportUnreadable,
    ImportDamaged,
    // cmdFirst, cmdWriteNext, Timer3
    WriteNotImported,  // "请先导入按正确的传感器序列号格式"
    WriteWrap,         // {} the number of entries
    WriteDone,
    WriteDoneFailed,         // {} the positions whose writing was not confirmed
    AutoWriteBadPosition,    // {} the position text
    AutoWriteBadEntry,       // {} the entry number
    AutoWriteBadAddress,     // {} the address text
    AutoWriteBadSerialByte,  // {} the box number 1..8, {} its text
    // Combo1, cmdCom
    PortNotSelected,
    PortInUse,
    SettingsSaved,
    SettingsSaveFailed,  // {} the file and why
    // The production records (production/)
    RecordStoreUnavailable,  // {} why: nothing was sent
    RecordIncomplete,        // {} why: the record stays "interrupted"
    ReadBackEqual,           // {} the number of positions read back
    ReadBackDifferent,       // {} one line per position that differs or did not answer
    ReadBackCancelled,       // {} why, {} positions read back, {} positions written
    RecordPositionFailed,    // {} why, {} the positions sent, {} those the record holds
};

struct ReasonRow {
    Reason reason;
    Field field;
    TextId text;  // each "{}" of the text stands for one argument, in order
    MsgButtons buttons;
    MsgIcon icon;
    std::optional<TextId> title;  // none: the application title
};

// The row of a reason (Reason::None has a row with an empty text).
const ReasonRow& RowOf(Reason reason);
// The text of a reason with its arguments in place of the "{}".
std::string ReasonText(Reason reason, std::initializer_list<std::string> args = {});

inline Field FieldOf(Reason reason) {
    return RowOf(reason).field;
}

// Why a save failed (the second argument of SaveFailed and SettingsSaveFailed), in the
// operator's words.
std::string SaveFailureText(const FileResult& r);

}  // namespace tq
