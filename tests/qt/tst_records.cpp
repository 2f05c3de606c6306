// The window's production records against the simulated module, driven through the window's
// buttons: the automatic writing leaves a record, "写入后校验" names the position that reads
// back otherwise, a store that cannot be written keeps every frame from the module, and
// "生产记录…" lists, filters and exports the records.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimeZone>
#include <QtTest>
#include <fstream>
#include <memory>
#include <sstream>

#include "EventGate.h"
#include "MainWindow.h"
#include "ProductionViews.h"
#include "QtCommPort.h"
#include "RecordsDialog.h"
#include "SimWindow.h"
#include "app/FrmMain.h"
#include "link/PortSettings.h"
#include "programming/SnFile.h"
#include "records/Listing.h"
#include "records/RecordStore.h"
#include "records/Recorder.h"
#include "tests/support/Harness.h"
#ifdef TQ_HAVE_SIM
#include "sim/PtyServer.h"
#endif

namespace {

constexpr int kTimeoutMs = 20000;  // failure guard only

// Serial numbers of the DS18B20 family, as a file of the bench holds them.
std::string Sn(int k) {
    char s[40];
    std::snprintf(s, sizeof s, "28 1%X 4B 1D 00 00 80 %02X", k & 0xF, (0x30 + k) & 0xFF);
    return s;
}

}  // namespace

class TestRecords : public QObject, private tq::test::SimWindow {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void automaticWritingLeavesARecord();
    void readBackNamesTheMisreadPosition();
    void anUnwritableStoreBlocksTheWrite();
    void theDialogListsFiltersAndExports();

  private:
    template <class W>
    W* w(const char* name) const {
        return tq::test::Child<W>(win.get(), name);
    }
    void click(const char* name) { QTest::mouseClick(w<QPushButton>(name), Qt::LeftButton); }
    std::string store() const { return dir->str() + "/records.db"; }
    std::vector<tq::records::Record> stored() const {
        std::string error;
        auto s = tq::records::OpenRecordStore(store(), tq::records::OpenMode::ReadOnly, error);
        std::vector<tq::records::Record> out;
        if (!s || !s->query({}, out, error)) qWarning("%s", error.c_str());
        return out;
    }
    // Imports n serial numbers through "从文件导入序列号".
    void import(int n) {
        std::vector<std::string> recs;
        for (int k = 1; k <= n; ++k) recs.push_back(Sn(k));
        dialogs->openNames.push_back(dir->write("sn.txt", tq::FormatSnFile(recs)));
        click("cmdOpenFile");
        QCOMPARE(frm->ChennelNum, std::int16_t(n));
    }
    // "自动写入" and its end: the timer stopped and the record written.
    void writeAll() {
        click("cmdWriteAllSn");
        QVERIFY(frm->Timer3.running());
        QTRY_VERIFY_WITH_TIMEOUT(!frm->Timer3.running(), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!win->production()->keeper().current(), kTimeoutMs);
    }
};

// A simulated module on COM4 (position 2 reads back changed for the read-back's test), the
// window in its extended view.
void TestRecords::init() {
#ifdef TQ_HAVE_SIM
    tq::sim::Options o;
    if (QTest::currentTestFunction() == QLatin1String("readBackNamesTheMisreadPosition")) {
        o.misread = {2};
    }
    std::string error;
    QVERIFY2(startSimulator(o, "4,19200\r\n", error), error.c_str());
    makeWindow();
    win->production()->setStore(store());
    load();
    win->setView(tq::View::Extended);
    win->show();
    QVERIFY(port->portOpen());
#else
    QSKIP("built without the simulator");
#endif
}

void TestRecords::cleanup() {
    reset();
}

void TestRecords::automaticWritingLeavesARecord() {
    QVERIFY(w<QWidget>("recPanel")->isVisible());
    QTest::keyClicks(w<QLineEdit>("recUnit"), QStringLiteral("P-0042"));
    import(3);
    writeAll();

    const auto rs = stored();
    QCOMPARE(rs.size(), std::size_t{1});
    const auto& r = rs[0];
    QCOMPARE(r.operation, tq::records::Operation::WriteSn);
    QCOMPARE(r.result, tq::records::Result::Done);
    QCOMPARE(r.unit, std::string("P-0042"));
    QCOMPARE(r.device, sim->slavePath());
    QCOMPARE(r.positions.size(), std::size_t{3});
    for (int k = 1; k <= 3; ++k) {
        QCOMPARE(r.positions[k - 1].outcome, tq::records::Outcome::Confirmed);
        QCOMPARE(r.positions[k - 1].serial, Sn(k));
        const auto held = sim->snapshot().serial[static_cast<std::size_t>(k - 1)];
        QCOMPARE(tq::SerialText(tq::Bytes(held.begin(), held.end())), Sn(k));
    }
    // The window as it always is: its box at the end, its three lines.
    QCOMPARE(dialogs->boxes.size(), std::size_t{1});
    QCOMPARE(dialogs->boxes[0].reason, tq::Reason::WriteDone);
    QCOMPARE(QString::fromStdString(frm->TXTSN.Text).count(QStringLiteral("成功将编号为:")), 3);
}

void TestRecords::readBackNamesTheMisreadPosition() {
    auto* check = w<QCheckBox>("recReadBack");
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
    QVERIFY(win->production()->keeper().readBackAfterWrite);
    import(3);
    click("cmdWriteAllSn");
    QTRY_VERIFY_WITH_TIMEOUT(!frm->Timer3.running(), kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(w<QLabel>("recProgress")->text().left(5),
                              QStringLiteral("校验序列号"), kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(dialogs->boxes.size(), std::size_t{2}, kTimeoutMs);
    const tq::MsgBoxRequest& box = dialogs->boxes[1];
    QCOMPARE(box.reason, tq::Reason::ReadBackDifferent);
    QVERIFY2(box.text.find("位置 2：") != std::string::npos, box.text.c_str());
    QVERIFY(box.text.find("位置 1") == std::string::npos);
    QVERIFY(box.text.find("位置 3") == std::string::npos);
    QTRY_VERIFY_WITH_TIMEOUT(w<QLabel>("recProgress")->text().isEmpty(), kTimeoutMs);
    // The read-back went through the window's transmit steps, under a code of its own.
    QCOMPARE(frm->CmdState, std::int16_t{tq::kCmdReadBack});
    QTRY_VERIFY_WITH_TIMEOUT(
        w<QLineEdit>("txtCommand")->text().startsWith(QStringLiteral("01 23 01 03 00 08")),
        kTimeoutMs);

    const auto rs = stored();
    QCOMPARE(rs.size(), std::size_t{1});
    QCOMPARE(rs[0].result, tq::records::Result::Failed);
    QCOMPARE(rs[0].positions.size(), std::size_t{3});
    QCOMPARE(rs[0].positions[0].outcome, tq::records::Outcome::ReadBackEqual);
    QCOMPARE(rs[0].positions[1].outcome, tq::records::Outcome::ReadBackDifferent);
    QCOMPARE(rs[0].positions[2].outcome, tq::records::Outcome::ReadBackEqual);
    QVERIFY(rs[0].message.find("读回不一致：位置 2") != std::string::npos);
    // Written as the file says: the module holds it, only its reading differs.
    QCOMPARE(rs[0].positions[1].serial, Sn(2));
}

void TestRecords::anUnwritableStoreBlocksTheWrite() {
    dir->write("file", "");
    win->production()->setStore(dir->str() + "/file/records.db");
    import(3);
    const auto before = sim->snapshot();
    click("cmdFirst");
    QCOMPARE(dialogs->boxes.size(), std::size_t{1});
    QCOMPARE(dialogs->boxes[0].reason, tq::Reason::RecordStoreUnavailable);
    QTRY_COMPARE_WITH_TIMEOUT(win->frontImage(), tq::StatusImage::imgNotConnected, kTimeoutMs);

    click("cmdWriteAllSn");
    QTRY_COMPARE_WITH_TIMEOUT(dialogs->boxes.size(), std::size_t{2}, kTimeoutMs);
    QCOMPARE(dialogs->boxes[1].reason, tq::Reason::RecordStoreUnavailable);
    QVERIFY(!frm->Timer3.running());  // it stops rather than trying at every step
    QTest::qWait(300);                // a frame would have been answered by now
    const auto after = sim->snapshot();
    QCOMPARE(after.requests, before.requests);
    QVERIFY(after.serial == before.serial);
}

void TestRecords::theDialogListsFiltersAndExports() {
    // Three records: two units, two operations, one of them a day old.
    {
        std::string error;
        auto s = tq::records::OpenRecordStore(store(), tq::records::OpenMode::Write, error);
        QVERIFY2(s, error.c_str());
        const struct {
            const char* unit;
            tq::records::Operation op;
            const char* started;
        } made[] = {{"P-1", tq::records::Operation::WriteSn, "2026-01-01T08:00:00.000Z"},
                    {"P-2", tq::records::Operation::WriteSn, "2026-01-02T08:00:00.000Z"},
                    {"P-2", tq::records::Operation::ReadSn, "2026-01-02T09:00:00.000Z"}};
        for (const auto& m : made) {
            tq::records::Record h;
            h.unit = m.unit;
            h.operation = m.op;
            h.startedUtc = m.started;
            h.bench = "bench";
            tq::records::Recorder rec(s.get(), h);
            QVERIFY(rec.begin(error));
            rec.position({1, Sn(1), tq::records::Outcome::Confirmed, ""});
            QVERIFY(rec.finish(tq::records::Result::Done, "", error));
        }
    }
    QVERIFY(win->viewMenu()->actions().contains(win->production()->recordsAction()));
    win->production()->recordsAction()->trigger();
    tq::RecordsDialog* d = win->production()->dialog();
    QVERIFY(d && d->isVisible());
    auto* model = d->model();
    QCOMPARE(model->rowCount(), 3);
    // Newest first, the positions of the one selected below.
    QCOMPARE(model->data(model->index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("P-2"));
    QCOMPARE(model->data(model->index(0, 1), Qt::DisplayRole).toString(),
             QStringLiteral("读取序列号"));
    QCOMPARE(d->positionsModel()->rowCount(), 1);

    QTest::keyClicks(d->unitFilter(), QStringLiteral("P-2"));
    QCOMPARE(model->rowCount(), 2);
    d->operationFilter()->setCurrentIndex(3);  // 写入序列号
    QCOMPARE(model->rowCount(), 1);
    d->operationFilter()->setCurrentIndex(0);
    d->since()->setDateTime(QDateTime(QDate(2026, 1, 2), QTime(8, 30), QTimeZone::utc()));
    d->sinceEnabled()->setChecked(true);
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->records()[0].operation, tq::records::Operation::ReadSn);
    d->sinceEnabled()->setChecked(false);

    // The export: the records shown, as tq4710k-cli records --csv lists them.
    const std::string csv = dir->str() + "/export.csv";
    dialogs->saveNames.push_back(csv);
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("recordsExport")), Qt::LeftButton);
    std::ifstream in(csv, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    std::vector<tq::records::Record> p2;
    for (const auto& r : stored()) {
        if (r.unit == "P-2") p2.push_back(r);
    }
    QCOMPARE(p2.size(), std::size_t{2});
    QCOMPARE(got.str(), tq::records::FormatRecords(p2, tq::records::ListFormat::Csv));
}

QTEST_MAIN(TestRecords)
#include "tst_records.moc"
