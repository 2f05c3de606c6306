// The command table against the window's handlers, which build their frames themselves, and
// against the simulated module and the reply check, which read the table.
#include "link/ModuleCommands.h"

#include <gtest/gtest.h>

#include <string>

#include "link/Crc.h"
#include "link/HexText.h"
#include "link/JournalLine.h"
#include "sim/Module.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

// The values the case puts into the window's boxes, as the frame carries them.
RequestValues Values() {
    RequestValues v;
    v.address = 7;
    v.function = kFnReadRegisters;
    v.start = 2;
    v.count = 3;
    v.position = 5;
    v.newAddress = 9;
    v.serial = {0x28, 0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x66};
    return v;
}

// Runs the window's handler of a command on boxes that hold Values(). A command added to the
// table without a case here does not compile (the switch has no default).
void RunHandler(ModuleCommand command, FrmMain& f) {
    const RequestValues v = Values();
    f.txtStationID.Text = std::to_string(v.address);
    switch (command) {
        case ModuleCommand::RegisterQuery:
            f.txtFunID.Text = std::to_string(v.function);
            f.txtStartID.Text = std::to_string(v.start);
            f.txtDataLength.Text = std::to_string(v.count);
            f.comDoOnce_Click();
            return;
        case ModuleCommand::Identify:
            f.txtSensorReadID.Text = std::to_string(v.position);
            f.cmdAutoInput_Click();
            return;
        case ModuleCommand::ReadSn:
            f.txtDataLength.Text = "24";
            f.txtSensorid2.Text = std::to_string(v.position);
            f.cmdReadSensorID_Click();
            return;
        case ModuleCommand::ReadAddress:
            f.cmdReadAdd_Click();
            return;
        case ModuleCommand::ChangeAddress:
            f.txtSetID[0].Text = std::to_string(v.address);
            f.txtSetID[1].Text = std::to_string(v.newAddress);
            f.cmdChangeID_Click();
            return;
        case ModuleCommand::Search:
            f.cmdAutoSearch_Click();
            return;
        case ModuleCommand::WriteSn:
            f.txtObjSensorid.Text = std::to_string(v.position);
            for (std::size_t i = 0; i < v.serial.size(); ++i)
                f.txtSenseSn[i].Text = HexDigits(v.serial[i]);
            f.WriteSensorSn();
            return;
        case ModuleCommand::ReadBack: {
            // The read-back's steps (production/WindowRecords): its code, then the reading's.
            f.CmdState = kCmdReadBack;
            bool sent = false;
            f.SendReadSn(v.address, v.position, 14, sent);
            return;
        }
    }
}

TEST(ModuleCommands, EachHandlerSendsItsRowsLayoutUnderItsRowsCode) {
    for (const CommandRow& row : CommandRows()) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(static_cast<int>(row.command)));
        test::Harness h;
        h.frm.MaxSensor = kSensorCount;
        h.port.setPortOpen(true);
        RunHandler(row.command, h.frm);
        ASSERT_EQ(h.port.written.size(), 1u) << "no frame, boxes: " << h.dialogs.boxes.size();
        const Bytes& sent = h.port.written.back();
        EXPECT_EQ(CommandHexText(sent), CommandHexText(RequestFrame(row.command, Values())));
        EXPECT_TRUE(FitsLayout(row, sent));
        EXPECT_EQ(h.frm.CmdState, row.code);
        // The journal knows a command by its code and by its frame (the read-back's is a
        // reading's).
        EXPECT_EQ(RowOfCode(row.code, sent), &row);
        EXPECT_EQ(CommandOfRequest(sent),
                  row.command == ModuleCommand::ReadBack ? ModuleCommand::ReadSn : row.command);
        EXPECT_EQ(RowOfCode(row.code)->name, row.name);
        EXPECT_EQ(RowOfCode(row.code)->label, row.label);
    }
}

// The simulated module answers each row's request with the reply its shape describes, and the
// reply check takes it as the reply.
TEST(ModuleCommands, TheModuleAnswersEachRequestWithItsRowsReplyShape) {
    for (const CommandRow& row : CommandRows()) {
        SCOPED_TRACE(row.name);
        sim::Options options;
        options.address = Values().address;
        sim::Module module(options);
        const Bytes request = RequestFrame(row.command, Values());
        const Bytes reply = module.answer(request);
        const ReplyShape shape = row.reply(request);
        const Verdict v = Examine(reply, request, shape, false, true);
        EXPECT_EQ(v.kind, Verdict::Kind::Reply) << ReplyHexText(reply) << " " << v.why;
        EXPECT_EQ(v.length, reply.size());
        EXPECT_EQ(FrameCommandName(request), RowOf(*CommandOfRequest(request)).name);
    }
}

// A frame of no command, or of a sub-function the module does not know, is no command's.
TEST(ModuleCommands, FramesOfNoCommandAreNamedAsNone) {
    struct Case {
        Bytes frame;
        const char* name;
    };
    const Case cases[] = {
        {WithCrc({0x01, 0x04, 0x00, 0x00, 0x00, 0x01}), "-"},  // another Modbus read
        {WithCrc({0x01, 0x22, 0x02, 0x01, 0x00, 0x04}), "-"},  // function 22, sub-function 02
        {WithCrc({0xFA, 0x25, 0x03, 0x00, 0x00, 0x01}), "-"},
        {Bytes{0x01, 0x03}, "-"},
        {WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x18}), "query"},
        {WithCrc({0x01, 0x22, 0x0C, 0x01, 0x28, 0, 0, 0, 0, 0, 0, 0x66}), "write-sn"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameCommandName(c.frame), c.name) << CommandHexText(c.frame);
}

}  // namespace
}  // namespace tq
