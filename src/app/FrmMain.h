#pragma once
// frmMain: the whole state of the window as data, and every handler of it.
//
// The handlers are spread over the subsystem folders (app, polling, sensors, programming,
// address); each .cpp there defines the members of its own commands.
// Everything is public so that the front end, the command-line tool and the tests can
// read and write the state; the comments say which members the window keeps private.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>

#include "app/CommSet.h"
#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/RecordKeeper.h"
#include "app/Results.h"
#include "app/Traffic.h"
#include "link/Bytes.h"
#include "link/CommPort.h"
#include "link/ModuleCommands.h"

namespace tq {

// How start-up left the port.
enum class StartupPort {
    Open,             // the port selection opened it
    NoSettings,       // no usable settings (comm.set missing or damaged): closed, PortOK false
    NumberRefused,    // the port refused the number: closed, PortOK false
    SettingsRefused,  // the port refused the line settings: closed, PortOK false
    NotListed,        // no entry of Combo1 names the port: closed, PortOK false
    OpenFailed,       // the port selection ran and its open failed: closed, PortOK true
};

inline constexpr int kSensorCount = 24;

class FrmMain {
  public:
    // The port and the dialogs must outlive the window. appDir is the folder of the
    // program (or the one given by --config-dir): comm.set lives there, and the file
    // dialogs open there.
    FrmMain(CommPort& port, Dialogs& dialogs, std::string appDir);
    FrmMain(const FrmMain&) = delete;
    FrmMain& operator=(const FrmMain&) = delete;

    // ---- Controls -----------------------------------------------------------------
    // "串口设置"
    ComboBox Combo1;  // COM1..COM16, text "COM4"
    ComboBox Combo2;  // 9600, 19200, 38400, text "19200"
    // "运行状态指示"
    StatusImage statusImage = StatusImage::imgConnected;  // the layout stacks imgConnected last
    Label lblErrCounter{"0"};
    Label lblCounter{"0"};
    // "MODBUS设置"
    TextBox txtStationID{"2"};
    TextBox txtFunID{"3"};
    TextBox txtStartID{"0"};
    TextBox txtDataLength{"1"};
    // "观察窗"
    PictureBox PictureShow;
    std::array<TextBox, kSensorCount> txtValue;  // all "0"
    TextBox TXTSN;                               // multi-line
    // "数据查询操作"
    TextBox txtTimerSet{"1000"};
    Timer Timer2;
    // "二次开发命令观察窗口"
    TextBox txtCommand;
    TextBox txtState;  // multi-line
    // "设备ID修改操作(子功能号0x0B )"
    std::array<TextBox, 2> txtSetID{TextBox{"1"}, TextBox{"1"}};
    // "传感器操作区" (created hidden) and its frames
    Frame fraSensorArea{false};
    Frame fraIdentify{true};
    Frame fraSerialNumbers{false};
    Frame fraWrite{false};
    TextBox txtSensorReadID{"1"};
    TextBox txtSensorid2{"01"};
    Timer Timer6;
    TextBox txtObjSensorid{"01"};
    std::array<TextBox, 8> txtSenseSn{TextBox{"40"}, TextBox{"0"}, TextBox{"0"}, TextBox{"0"},
                                      TextBox{"0"},  TextBox{"0"}, TextBox{"0"}, TextBox{"0"}};
    bool cmdAutoSearchVisible = false;
    Timer Timer3;

    // ---- Public members --------------------------------------------------------------
    std::int16_t ChennelNum = 0;
    std::int16_t CommNum = 0;
    std::int32_t CommRate = 0;
    std::uint8_t HiByte = 0;
    std::uint8_t LoByte = 0;
    std::int16_t CmdLenth = 0;

    // ---- Private members of the window ----------------------------------------------------
    std::int16_t CmdState = 0;  // a CmdCode, or any other value (no decoding)
    std::int16_t RecLen = 0;
    std::string CmdHex;
    // Both tables are counted from 1: entry k belongs to position k, entry 0 is never used.
    // SensorSn is the window's table for positions 1 to 64 (65 entries, 0..64): the module has
    // 24, and a reading under a higher position is listed but not kept. FileSn holds records
    // 1 to 128 of an import (129 entries, 0..128): a count of 129 to 255 reads 128 records.
    std::array<std::string, 65> SensorSn;
    std::array<std::string, 129> FileSn;
    std::int16_t MaxSensor = 0;
    bool PortOK = false;
    std::int32_t ErrNum = 0;
    // txtObjSensorid as WriteSensorSn last put it into a frame; the success line names it.
    std::string SnWritePosition;
    // Entry k is true when the current reading has read position k into SensorSn: the save
    // writes these, so that no serial number of an earlier module reaches the file. A reading
    // begins with "读全部" and with every read of position 1; a single read ("读单个" while the
    // automatic reading is stopped) begins one too when a save has come since.
    std::array<bool, 65> SnRead{};
    bool SnSavedSinceRead = false;  // a save has come since the reading began

    // The reply the window awaits: the last frame sent, under the CmdState it went out with, until
    // a reply to it was decoded or refused. The identification, the serial-number reading and
    // writing take only a reply that passes the reply check (link/ReplyMatch.h: address, function,
    // byte count, position, CRC); replyBytes holds what has come since the frame went out, until it
    // is whole. overtaken: the frame before it, when its reply was still out (a poll whose reply
    // comes glued ahead of the sensor command's is decoded as a poll).
    struct AwaitedReply {
        std::int16_t cmd = 0;
        Bytes request;
        bool echoSkipped = false;
    };
    std::optional<AwaitedReply> awaited;
    std::optional<AwaitedReply> overtaken;
    Bytes replyBytes;
    // Time the polling's ticks have been held for a single sensor command's reply (ms, counted
    // in Timer2 intervals); the hold ends after kPollHoldMs.
    int pollHeldMs = 0;

    // The positions that the current reading of serial numbers and the current automatic writing
    // have asked, and those that got a valid answer (a serial number read; a write confirmed with
    // the serial number sent). The end of each names the positions without one.
    struct PositionTally {
        std::set<int> asked;
        std::set<int> answered;
        void clear() {
            asked.clear();
            answered.clear();
        }
        // "3、7、12": the positions asked without a valid answer; empty when none.
        std::string unanswered() const;
    };
    PositionTally snReadTally;
    PositionTally snWriteTally;
    // The automatic writing has sent its last frame and waits one step for its reply before it
    // ends (Timer3 keeps running until then).
    bool writeEnding = false;

    // The bytes of the last receive event (under the sensor commands: the frame the reply check
    // took as the answer, or refused), and what its decoding found (for the command-line tool,
    // the views of the window and tests).
    Bytes lastReply;
    Decoded lastDecoded;
    // Receive events so far: lastReply and lastDecoded belong to the last one (a view that
    // looks after every event takes each decoding once).
    std::uint64_t receiveEvents = 0;
    // Frames handed to the port so far (the window waits for a reply before it draws).
    std::uint64_t framesSent = 0;
    // The traffic journal, when one follows the traffic; nullptr: none.
    TrafficObserver* traffic = nullptr;
    // The keeper of the production records, when the window keeps them; nullptr: none.
    RecordKeeper* records = nullptr;

    // ---- Operations -------------------------------------------------------------------
    // app/
    void Form_Load();  // StartUp with the settings of comm.set, the unlisted port left closed
    // Start-up with the given port and rate: the one path of the window's start-up and of the
    // command-line tool. Shows the temperature panel, sets MaxSensor and txtStationID, configures
    // the port (number, buffers and thresholds, line settings; a rate of 0 is 9600), selects
    // the rate entry, then selects the port's entry of Combo1, which runs the port selection and
    // opens the port. A port that no entry names stays closed, unless openUnlisted is set:
    // then the port selection's steps run on its number all the same.
    StartupPort StartUp(std::optional<CommSetting> settings, bool openUnlisted);
    void Combo1_Click();
    void cmdCom_Click();
    void OpenOnComm();
    void CloseOnComm();
    // Selects an entry of Combo1 (as the operator or code does) and runs Combo1_Click.
    void SelectCombo1(int index);
    // Selects an entry of Combo2 (no handler of its own).
    void SelectCombo2(int index);

    // app/Transmit.cpp
    // CRC-16/MODBUS over elements 0..j into HiByte and LoByte; a j below 0 takes no byte
    // (FF FF). False, with HiByte and LoByte untouched, when j lies beyond the array.
    bool Crc16(const Bytes& cmdstring, std::int16_t j);
    static std::string FormatHex(std::uint8_t bb);
    void MSComm1_OnComm();  // the receive dispatcher
    // The receive dispatcher's part for the sensor commands (kCmdIdentify, kCmdReadSn,
    // kCmdWriteSn): the bytes of one receive event, taken apart by the reply check.
    void TakeCheckedReply(const Bytes& bytes);
    // Whether a tick of Timer2 must be dropped: while the automatic reading or writing runs, and
    // while a single identification, reading or writing awaits its reply (at most kPollHoldMs),
    // so that a poll never shares the line with them. Counts the time held.
    bool HoldPollTick();
    // Whether the automatic reading or writing (or the read-back after it) holds the polling now
    // (the status bar says so).
    bool PollingHeldByRun() const;

    // polling/
    void comDoOnce_Click();
    void cmdOneM_Click();
    void cmdStopOnce_Click();
    void Timer2_Timer();
    void DecodeRegisterValues(const Bytes& reply);  // kCmdRegisterQuery

    // sensors/
    void cmdAutoInput_Click();
    void DecodeIdentification(const Bytes& reply);  // kCmdIdentify
    void ReadSensorID(std::int16_t Sensorid);
    // The transmit steps of reading the serial number of a position (ReadSensorID's, and the
    // read-back's under its own code): the frame to the address, the receive threshold. Returns
    // the frame; sent: whether it went out.
    Bytes SendReadSn(std::uint8_t address, std::uint8_t position, std::int16_t threshold,
                     bool& sent);
    void cmdReadSensorID_Click();
    void cmdReadSNAll_Click();
    void Timer6_Timer();
    void DecodeSerialNumber(const Bytes& reply);  // kCmdReadSn
    void cmdAutoSearch_Click();
    void DecodeSearch(const Bytes& reply);  // kCmdSearch

    // programming/
    void cmdSaveSn_Click();
    void cmdOpenFile_Click();
    bool WriteSensorSn();                    // false: a text did not convert, nothing was sent
    void DecodeWriteSn(const Bytes& reply);  // kCmdWriteSn
    void cmdFirst_Click();
    void cmdWriteNext_Click();
    void cmdWriteAllSn_Click();
    void cmdStopWrite_Click();
    void Timer3_Timer();

    // address/
    void cmdReadAdd_Click();
    void cmdChangeID_Click();
    void DecodeAddress(const Bytes& reply);  // kCmdAddress

    // ---- Shared steps of the transmit sequence -------------------------------------------
    // Prepares the port for the reply: InBufferCount 0, InputLen 0, InputMode 1, RThreshold 0.
    void PreparePortForReply();
    // The reset of start-up: InputMode 1, InputLen 0, InBufferCount 0, OutBufferCount 0,
    // SThreshold 0, RThreshold 1, InputMode 1.
    void ResetPort();
    // Builds a zero-filled frame of the given length with the bytes before the CRC, and puts
    // the CRC over bytes 0..crcEnd into bytes crcEnd+1 and crcEnd+2.
    Bytes BuildFrame(std::initializer_list<std::uint8_t> head, std::size_t length,
                     std::int16_t crcEnd);
    // Shows `connected` in front and writes the frame when the port is open; otherwise shows
    // imgNotConnected and sends nothing. Returns whether the frame was written.
    bool SendIfOpen(const Bytes& frame);
    // Writes the frame to the port (and tells the traffic observer); whether the port took it.
    // The keeper of the records is asked first: a frame it holds back is not written, and
    // imgNotConnected comes to the front.
    bool Output(const Bytes& frame);
    // The automatic writing ends: Timer3 stops and "操作结束" says so, or names the positions
    // whose writing was not confirmed.
    void EndAutoWrite();
    // Text helpers.
    void ShowObservationText();   // PictureShow hidden, TXTSN visible
    void ShowTemperaturePanel();  // PictureShow visible, TXTSN hidden
    void SetAllValueColors(Color c, int first = 0, int last = kSensorCount - 1);
    void SetErrNum(std::int32_t v);
    void AddErrNum();  // +1, stays at 2147483647
    // Opens the message box of a reason: its text (args in place of its "{}"), buttons, icon
    // and title as the table of reasons gives them (app/Reasons.cpp).
    void Msg(Reason reason, std::initializer_list<std::string> args = {});

    CommPort& MSComm1;
    Dialogs& dialogs;
    std::string AppDir;
    // When set, each box of Msg is offered to it first; a box it takes (true) is not shown (the
    // window's fast run gathers the boxes of its run into one).
    std::function<bool(const MsgBoxRequest&)> takeBox;
};

}  // namespace tq
