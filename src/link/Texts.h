#pragma once
// Every text the core hands the window, by one ID: the message boxes (their rows in
// app/Reasons.cpp name the ID), the lines of TXTSN, the file dialogs, the production records'
// notes and boxes, the progress of the automatic runs. The window's own Chinese texts, byte
// for byte, are the default catalogue (link/Texts.cpp); a translation is a table of the same
// IDs handed to UseCatalogue. The Qt window's own texts (menus, views, dialogs) go through
// tr() instead, so that lupdate finds them.
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>

namespace tq {

enum class TextId {
    None,  // no text
    // The window
    WindowCaption,  // the caption of the window
    Ellipsis,       // the end of a text cut short
    // The message boxes' texts (app/Reasons.cpp picks one per reason) and titles
    TitleSystem,
    TitleOrvane,
    TitleSystemInfo,
    StationFormat,
    StationRange,  // 0-255
    FunctionFormat,
    CountFormat,
    CountRange,  // 1-24
    StartFormat,
    PortNotOpen,
    IntervalNotNumeric,  // 100-60000, as the window has it
    IntervalRange,       // 50-60000
    PositionFormat,
    PositionRange,  // 1-24
    OneSensorOnly,
    ReadPositionFormat,
    ReadPositionRange,  // 1-255
    ProgrammingFormat,
    NewAddressRange,  // 0-249
    ReadDone,
    ReadDoneFailed,  // {} the positions without a valid reply
    SaveFailed,      // {} the file, {} why
    ImportFormat,
    WriteNotImported,
    WriteWrap,  // {} the number of entries
    WriteDone,
    WriteDoneFailed,         // {} the positions whose writing was not confirmed
    AutoWriteBadPosition,    // {} the position text
    AutoWriteBadEntry,       // {} the entry number
    AutoWriteBadAddress,     // {} the address text
    AutoWriteBadSerialByte,  // {} the box number 1..8, {} its text
    PortNotSelected,
    PortInUse,
    SettingsSaved,
    SettingsSaveFailed,      // {} the file, {} why
    RecordStoreUnavailable,  // {} why
    RecordIncomplete,        // {} why
    ReadBackEqual,           // {} the number of positions
    ReadBackDifferent,       // {} the lines of the positions
    ReadBackCancelled,       // {} why, {} positions read back, {} positions written
    RecordPositionFailed,    // {} why, {} the positions sent, {} those the record holds
    // Why a save failed (SaveFailureText), one per FileFailure
    FileNotFound,
    FileIsFolder,
    FileNotAFile,
    FileNoPermission,
    FileReadOnlyDisk,
    FileDiskFull,
    FileTooLarge,
    FileDiskError,
    FileNoReader,
    FileNotTaking,
    FileLinkLoop,
    FileOther,  // {} the system's own words
    // The lines of TXTSN
    LinePosition,  // before the position of a serial number read
    LineSerial,    // before the serial number
    LineFound,
    LineCurrentAddress,
    LineChannelsBefore,
    LineChannelsAfter,
    LineWrittenBefore,
    LineWrittenMiddle,
    // The file dialogs of the serial-number file
    OpenFilter,
    OpenTitle,
    SaveFilter,
    // The progress of the automatic reading and writing (views/Progress.h)
    ProgressReading,
    ProgressWriting,
    ProgressPollingHeld,  // after the progress, while cyclic polling waits for a run
    // The module's commands: the journal window's column 命令, the records' column 操作
    CommandQuery,
    CommandIdentify,
    CommandReadSn,
    CommandAddress,
    CommandSearch,
    CommandWriteSn,
    CommandReadBack,
    OperationIdentify,
    OperationReadSn,
    OperationChangeAddress,
    OperationWriteSn,
    // The production records' notes and the read-back after writing (production/)
    ListSeparator,  // between the positions of a list (the production records, the boxes)
    NoteSeparator,  // between the parts of a record's note
    NoteNone,       // an empty list of positions
    NoteNoReply,
    NoteAddressNotConfirmed,
    NoteNoReplyAt,           // {} the positions
    NoteNotConfirmedAt,      // {} the positions
    NoteDifferentAt,         // {} the positions
    NoteReadUnfinished,      // {} positions sent, {} positions in all
    NoteWriteUnfinished,     // {} positions sent, {} positions in all
    NoteReadBackUnfinished,  // {} why, {} positions read back, {} positions written
    ReadBackOtherCommand,
    ReadBackNotSent,
    ReadBackPortClosed,
    ReadBackLineDifferent,  // {} the position, {} read back, {} expected
    ReadBackLineNoReply,    // {} the position
    ReadBackProgress,       // {} the next position, {} positions in all
};

inline constexpr std::size_t kTextCount = static_cast<std::size_t>(TextId::ReadBackProgress) + 1;

struct TextRow {
    TextId id;
    const char* text;  // UTF-8; each "{}" stands for one argument, in order
};

// The text of an ID in the catalogue in use.
const char* TextOf(TextId id);
// The same with its arguments in place of the "{}", in order (a "{}" without an argument
// stays as it is).
std::string TextOf(TextId id, std::initializer_list<std::string> args);
// The window's own texts, one row per ID in the order of the enum.
std::span<const TextRow> DefaultCatalogue();
// The same texts in English, for UseCatalogue.
std::span<const TextRow> EnglishCatalogue();
// Puts a translation in use: each row replaces the text of its ID, an ID without a row keeps
// the default text. An empty span goes back to the default. Called before the window is made
// (the texts are read on the event loop's thread without a lock); the rows' texts stay valid
// while they are in use.
void UseCatalogue(std::span<const TextRow> rows);

}  // namespace tq
