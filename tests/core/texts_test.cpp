// The catalogue of the window's texts: a translation replaces the texts it names, wherever
// the window shows them, and leaves the reasons and every other text as they are.
#include "link/Texts.h"

#include <gtest/gtest.h>

#include <string>

#include "app/Reasons.h"
#include "link/AtomicFile.h"
#include "tests/support/Harness.h"

namespace tq {
namespace {

class Texts : public ::testing::Test {
  protected:
    void TearDown() override { UseCatalogue({}); }
};

constexpr TextRow kSome[] = {
    {TextId::StationFormat, "Invalid device address!"},
    {TextId::TitleSystem, "System"},
    {TextId::SaveFailed, "Cannot save {}: {}"},
    {TextId::FileDiskFull, "the disk is full"},
    {TextId::OpenTitle, "Open file"},
};

TEST_F(Texts, ATranslationReplacesTheTextsItNamesAndKeepsTheReasons) {
    test::Harness h;
    h.load();
    UseCatalogue(kSome);

    // Two reasons share one text: both come out translated.
    h.frm.txtStationID.Text = "x";
    h.frm.comDoOnce_Click();
    h.frm.txtStationID.Text = "300";
    h.frm.comDoOnce_Click();
    // A box with a title of its own, and one whose text the translation leaves out.
    h.frm.cmdCom_Click();
    h.frm.txtStationID.Text = "1";
    h.frm.txtDataLength.Text = "25";
    h.frm.comDoOnce_Click();
    h.frm.cmdOpenFile_Click();  // cancelled

    ASSERT_EQ(h.dialogs.boxes.size(), 5u);
    EXPECT_EQ(h.dialogs.boxes[0].text, "Invalid device address!");
    EXPECT_EQ(h.dialogs.boxes[0].reason, Reason::StationNotNumeric);
    EXPECT_EQ(h.dialogs.boxes[1].text, "Invalid device address!");
    EXPECT_EQ(h.dialogs.boxes[1].reason, Reason::QueryStationNotByte);
    EXPECT_EQ(h.dialogs.boxes[2].text, "串口设置保存成功");
    EXPECT_EQ(h.dialogs.boxes[2].title, std::optional<std::string>("System"));
    EXPECT_EQ(h.dialogs.boxes[3].text, "你输入的数据长度格式有误,正确的值应该为1-24!");
    EXPECT_EQ(h.dialogs.boxes[3].reason, Reason::CountOutOfRange);
    ASSERT_EQ(h.dialogs.openRequests.size(), 1u);
    EXPECT_EQ(h.dialogs.openRequests[0].title, "Open file");
    EXPECT_EQ(h.dialogs.openRequests[0].filter, "序列号文件 (*.txt)|*.txt|所有文件（*）|*.*");

    // Arguments go where the translation puts its "{}".
    FileResult full;
    full.failure = FileFailure::DiskFull;
    EXPECT_EQ(ReasonText(Reason::SaveFailed, {"sn.txt", SaveFailureText(full)}),
              "Cannot save sn.txt: the disk is full");
}

TEST_F(Texts, TheDefaultComesBackByteForByte) {
    UseCatalogue(kSome);
    UseCatalogue({});
    EXPECT_STREQ(TextOf(TextId::StationFormat), "你输入的设备地址格式有误!");
    EXPECT_STREQ(TextOf(TextId::TitleSystem), "系统提示");
    for (const TextRow& row : DefaultCatalogue()) EXPECT_STREQ(TextOf(row.id), row.text);
}

TEST_F(Texts, ArgumentsFillTheSlotsInOrderAndMissingOnesLeaveThem) {
    EXPECT_EQ(TextOf(TextId::ReadBackCancelled, {"串口未打开", "1", "3"}),
              "写入后校验未完成：串口未打开（已校验 1/3 个位置）。");
    EXPECT_EQ(TextOf(TextId::ReadBackCancelled, {"x"}),
              "写入后校验未完成：x（已校验 {}/{} 个位置）。");
    // An argument that holds "{}" is not filled again.
    EXPECT_EQ(TextOf(TextId::SaveFailed, {"{}", "b"}), "无法保存序列号文件：{}：b");
}

// The English catalogue names every text, in English, and takes the same arguments as the
// Chinese text it replaces (a "{}" lost would drop a position list or a reason).
TEST_F(Texts, EnglishHasEveryTextWithItsArguments) {
    const auto slots = [](std::string_view s) {
        std::size_t n = 0;
        for (std::size_t i = s.find("{}"); i != std::string_view::npos; i = s.find("{}", i + 2))
            ++n;
        return n;
    };
    const auto chinese = DefaultCatalogue();
    const auto english = EnglishCatalogue();
    ASSERT_EQ(english.size(), chinese.size());
    for (std::size_t i = 0; i < english.size(); ++i) {
        const std::string_view text = english[i].text;
        EXPECT_EQ(slots(text), slots(chinese[i].text)) << text;
        // Only ASCII.
        for (unsigned char c : text) EXPECT_LT(c, 0x80) << text;
    }
    UseCatalogue(english);
    EXPECT_EQ(TextOf(TextId::ReadDoneFailed, {"3, 5"}),
              "Reading done; no valid reply from these positions: 3, 5");
}

}  // namespace
}  // namespace tq
