// "通讯记录" and "记录温度…": the journal window's table follows the polls once per refresh
// and stays where the operator scrolled, filters, pauses, clears, copies and exports; a
// recording started and stopped from the menu writes the rows of its replies, stops on a full
// disk while the polling goes on, and starts further parts at the size "记录文件大小上限…" sets.
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "EventGate.h"
#include "FakeRefreshClock.h"
#include "JournalModel.h"
#include "JournalWindow.h"
#include "MainWindow.h"
#include "TrafficViews.h"
#include "app/FrmMain.h"
#include "link/Crc.h"
#include "tests/support/FakeCommPort.h"
#include "tests/support/Fifo.h"
#include "tests/support/Harness.h"
#include "tests/support/SmallDisk.h"

namespace {

namespace fs = std::filesystem;

struct Window {
    Window() {
        frm = std::make_unique<tq::FrmMain>(port, dialogs, dir.str());
        win = std::make_unique<tq::MainWindow>(*frm);
        dir.write("comm.set", "4,19200\r\n");
        gate().dispatch([this] { frm->Form_Load(); });
        win->show();
        journal().clear();  // what start-up left
        // New rows at every refresh; the gap itself is tested on its own.
        jw().setLiveGap(0);
        traffic().setStatusGap(0);
    }
    static tq::EventGate& gate() { return tq::EventGate::instance(); }
    tq::TrafficViews& traffic() const { return *win->traffic(); }
    tq::Journal& journal() const { return traffic().journal(); }
    tq::JournalWindow& jw() const { return *traffic().journalWindow(); }
    tq::JournalModel& model() const { return *jw().model(); }
    template <class W>
    W* child(QWidget& parent, const char* name) const {
        W* p = parent.findChild<W*>(QString::fromLatin1(name));
        if (!p) qFatal("no widget %s", name);
        return p;
    }
    void openJournal() {
        traffic().journalAction()->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(&jw()));
    }
    // A register query of `values` and its reply, as the operator's click and the port's event.
    void poll(const std::vector<std::uint16_t>& values, bool damage = false) {
        frm->txtDataLength.Text = std::to_string(values.size());
        gate().dispatch([this] { frm->comDoOnce_Click(); });
        tq::Bytes r = {0x01, 0x03, static_cast<std::uint8_t>(2 * values.size())};
        for (auto v : values) {
            r.push_back(static_cast<std::uint8_t>(v >> 8));
            r.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        r = tq::WithCrc(r);
        if (damage) r.back() ^= 0xFF;
        gate().dispatch([&] { port.feed(r); });
    }
    void live() { clock.nextRefresh(); }
    QString cell(int row, int column) const {
        return model().data(model().index(row, column), Qt::DisplayRole).toString();
    }

    tq::test::FakeRefreshClock clock;
    tq::test::TempDir dir;
    tq::test::FakeCommPort port;
    tq::test::ScriptedDialogs dialogs;
    std::unique_ptr<tq::FrmMain> frm;
    std::unique_ptr<tq::MainWindow> win;
};

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream ss(text);
    for (std::string l; std::getline(ss, l);) out.push_back(l);
    return out;
}

using tq::test::FileSizeLimit;
using tq::test::Recorded;

}  // namespace

class TestJournal : public QObject {
    Q_OBJECT
  private slots:
    void tableFollowsThePollsOncePerRefresh();
    void filtersPauseAndClear();
    void newRowsAtMostOnceASecond();
    void copyAndExport();
    void recordingFromTheMenu();
    void aFullDiskStopsTheRecordingAndPollingGoesOn();
    void aPipeThatTakesNothingStopsTheRecording();
    void sizeFromTheMenuMakesFurtherParts();
    void screenshotOfTheJournalWindow();
};

void TestJournal::tableFollowsThePollsOncePerRefresh() {
    Window t;
    QVERIFY(t.win->viewMenu()->actions().contains(t.traffic().journalAction()));
    QCOMPARE(t.traffic().journalAction()->text(), QStringLiteral("通讯记录"));
    t.openJournal();
    QCOMPARE(t.model().rowCount(), 0);

    t.poll({2500});
    QCOMPARE(t.model().rowCount(), 0);  // nothing before the refresh
    t.live();
    QCOMPARE(t.model().rowCount(), 2);
    QCOMPARE(t.cell(0, tq::JournalModel::Direction), QStringLiteral("发送"));
    QCOMPARE(t.cell(0, tq::JournalModel::Command), QStringLiteral("寄存器查询"));
    QCOMPARE(t.cell(0, tq::JournalModel::Length), QStringLiteral("8"));
    QCOMPARE(t.cell(0, tq::JournalModel::Crc), QStringLiteral("正确"));
    QCOMPARE(t.cell(0, tq::JournalModel::Data), QStringLiteral("01 03 00 00 00 01 84 0A"));
    QCOMPARE(t.cell(0, tq::JournalModel::RoundTrip), QString());
    QCOMPARE(t.cell(1, tq::JournalModel::Direction), QStringLiteral("接收"));
    QCOMPARE(t.cell(1, tq::JournalModel::Data), QStringLiteral("01 03 02 09 C4 BF 87"));
    QVERIFY(t.cell(1, tq::JournalModel::RoundTrip).endsWith(QStringLiteral(" ms")));
    QVERIFY(t.cell(1, tq::JournalModel::Time).contains(QLatin1Char(':')));
    QVERIFY(t.model().data(t.model().index(1, 0), Qt::ToolTipRole).isNull());

    // Many polls between two refreshes: one insertion at the refresh.
    QSignalSpy inserted(&t.model(), &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 200; ++i) t.poll({2500, 2600});
    QCOMPARE(inserted.count(), 0);
    t.live();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(t.model().rowCount(), 402);
    QScrollBar* bar = t.jw().table()->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());  // the newest row in sight

    // Scrolled up to read, the table stays there while rows keep coming.
    bar->setValue(bar->maximum() / 2);
    const int reading = bar->value();
    for (int i = 0; i < 20; ++i) t.poll({2500});
    t.live();
    QCOMPARE(t.model().rowCount(), 442);
    QCOMPARE(bar->value(), reading);
    // Back at the bottom, it follows again.
    bar->setValue(bar->maximum());
    t.poll({2500});
    t.live();
    QCOMPARE(bar->value(), bar->maximum());

    // A closed window costs nothing: it catches up when shown again.
    t.jw().hide();
    for (int i = 0; i < 5; ++i) t.poll({2500});
    t.live();
    QCOMPARE(t.model().rowCount(), 444);
    t.openJournal();
    QCOMPARE(t.model().rowCount(), 454);
}

void TestJournal::filtersPauseAndClear() {
    Window t;
    t.openJournal();
    t.poll({2500});
    t.poll({2500}, true);  // a damaged reply
    t.gate().dispatch([&] { t.port.raiseEvent(tq::comEventFrame); });
    t.poll({2600});
    t.live();
    QCOMPARE(t.model().rowCount(), 7);

    QCheckBox* bad = t.child<QCheckBox>(t.jw(), "badCrcOnly");
    bad->setChecked(true);
    QCOMPARE(t.model().rowCount(), 1);
    QCOMPARE(t.cell(0, tq::JournalModel::Crc), QStringLiteral("错误"));
    bad->setChecked(false);

    QComboBox* direction = t.child<QComboBox>(t.jw(), "direction");
    direction->setCurrentIndex(1);  // 发送
    QCOMPARE(t.model().rowCount(), 3);
    direction->setCurrentIndex(3);  // 丢弃与事件
    QCOMPARE(t.model().rowCount(), 1);
    QCOMPARE(t.cell(0, tq::JournalModel::Direction), QStringLiteral("事件：帧错误"));
    direction->setCurrentIndex(0);

    QLineEdit* pattern = t.child<QLineEdit>(t.jw(), "hexPattern");
    pattern->setText(QStringLiteral("0a 28"));  // 2600 is 0A 28
    QCOMPARE(t.model().rowCount(), 1);
    QCOMPARE(t.cell(0, tq::JournalModel::Data).left(14), QStringLiteral("01 03 02 0A 28"));
    // Rows that come while a filter is set are filtered too.
    t.poll({2600});
    t.live();
    QCOMPARE(t.model().rowCount(), 2);
    pattern->setText(QStringLiteral("0G"));  // not hex: no filter
    QCOMPARE(t.model().rowCount(), 9);
    pattern->clear();

    QComboBox* command = t.child<QComboBox>(t.jw(), "command");
    command->setCurrentIndex(command->findText(QStringLiteral("读序列号")));
    QCOMPARE(t.model().rowCount(), 0);
    command->setCurrentIndex(0);

    // Paused, the table keeps its rows; the journal goes on and the rows come on resume.
    QPushButton* pause = t.child<QPushButton>(t.jw(), "pause");
    pause->click();
    t.poll({2500});
    t.live();
    QCOMPARE(t.model().rowCount(), 9);
    QVERIFY(t.child<QLabel>(t.jw(), "count")->text().contains(QStringLiteral("已暂停")));
    pause->click();
    QCOMPARE(t.model().rowCount(), 11);

    t.child<QPushButton>(t.jw(), "clear")->click();
    QCOMPARE(t.model().rowCount(), 0);
    QCOMPARE(t.journal().size(), 0u);
    t.poll({2500});
    t.live();
    QCOMPARE(t.model().rowCount(), 2);
}

// Followed live, the table takes new rows at most once a second: at once after a quiet spell,
// then once the second has passed.
void TestJournal::newRowsAtMostOnceASecond() {
    Window t;
    t.jw().setLiveGap(tq::JournalWindow::kLiveGapNs);
    t.openJournal();
    t.clock.advance(tq::JournalWindow::kLiveGapNs);  // quiet since the window opened
    t.poll({2500});
    t.live();
    QCOMPARE(t.model().rowCount(), 2);
    t.poll({2500});
    t.clock.advance(200 * 1'000'000);
    QCOMPARE(t.model().rowCount(), 2);
    QVERIFY(t.jw().liveWaiting());
    // The wait is the system's timer: the refresh after it takes the rows.
    QTRY_VERIFY_WITH_TIMEOUT(!t.jw().liveWaiting(), 3000);
    t.live();
    QCOMPARE(t.model().rowCount(), 4);
}

void TestJournal::copyAndExport() {
    Window t;
    t.openJournal();
    for (int i = 0; i < 3; ++i) t.poll({2500, static_cast<std::uint16_t>(2600 + i)});
    t.live();
    QCOMPARE(t.model().rowCount(), 6);

    // Copy: the selected rows as lines of the journal.
    t.jw().table()->selectRow(1);
    t.jw().table()->selectionModel()->select(
        t.model().index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    t.child<QPushButton>(t.jw(), "copy")->click();
    const QString copied = QApplication::clipboard()->text();
    QCOMPARE(copied.toStdString(), t.journal().at(1).line() + t.journal().at(3).line());

    // Export of everything, through the menu and the save dialog.
    const fs::path csv = t.dir.path() / "all.csv";
    t.dialogs.saveNames.push_back(csv.string());
    t.jw().findChild<QAction*>(QStringLiteral("exportAllCsv"))->trigger();
    const auto rows = Lines(Slurp(csv));
    QCOMPARE(rows.size(), std::size_t{7});
    QCOMPARE(rows[0], std::string("utc,mono_us,kind,command,length,crc,rtt_us,parts,bytes"));
    QCOMPARE(t.model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("时间（本地）"));
    QVERIFY(rows[2].find(",rx,query,9,ok,") != std::string::npos);
    QVERIFY(rows[6].find(",01 03 04 09 C4 0A 2A ") != std::string::npos);

    // Export of the rows shown, as text: the received ones only.
    t.child<QComboBox>(t.jw(), "direction")->setCurrentIndex(2);
    const fs::path txt = t.dir.path() / "rx.txt";
    t.dialogs.saveNames.push_back(txt.string());
    t.jw().findChild<QAction*>(QStringLiteral("exportShownText"))->trigger();
    std::string want = "# UTC MONO KIND COMMAND LENGTH CRC RTT PARTS BYTES\n";
    for (std::size_t i = 1; i < 6; i += 2) want += t.journal().at(i).line();
    QCOMPARE(Slurp(txt), want);

    // A folder that does not exist: the reason in a box, nothing written.
    t.dialogs.saveNames.push_back((t.dir.path() / "no" / "x.txt").string());
    t.jw().findChild<QAction*>(QStringLiteral("exportAllText"))->trigger();
    QCOMPARE(t.dialogs.boxes.size(), std::size_t{1});
    QVERIFY(t.dialogs.boxes[0].text.rfind("通讯记录导出失败：", 0) == 0);
}

void TestJournal::recordingFromTheMenu() {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    Window t;
    QAction* record = t.traffic().recordAction();
    QCOMPARE(record->text(), QStringLiteral("记录温度…"));
    QStatusBar* bar = t.traffic().recordBar();
    const int height = t.win->height();

    // Cancelled: nothing starts.
    record->trigger();
    QVERIFY(!record->isChecked());
    QVERIFY(!t.traffic().recording().running());

    const fs::path base = t.dir.path() / "night.csv";
    t.dialogs.saveNames.push_back(base.string());
    record->trigger();
    QVERIFY(record->isChecked());
    QVERIFY(t.traffic().recording().running());
    QVERIFY(!bar->isHidden());
    QCOMPARE(t.win->height(), height + bar->sizeHint().height());

    t.poll({2500, 0xFFFF});
    t.poll({2500}, true);  // damaged: no row
    t.poll({2600});
    t.live();
    QLabel* status = t.child<QLabel>(*bar, "recordStatus");
    QVERIFY2(status->text().contains(QStringLiteral("night-")), qPrintable(status->text()));
    QVERIFY2(status->text().contains(QStringLiteral("已记录 2 行")), qPrintable(status->text()));

    // A second recording of the same file is refused.
    tq::TemperatureRecording other;
    QCOMPARE(other.start(base.string(), 0, 1798718400000).status,
             tq::TemperatureRecording::Status::Busy);

    record->trigger();  // stops
    QVERIFY(!t.traffic().recording().running());
    QVERIFY(bar->isHidden());
    QCOMPARE(t.win->height(), height);

    const fs::path file = t.traffic().recording().path();
    QVERIFY(file.filename().string().rfind("night-", 0) == 0);
    const auto rows = Lines(Slurp(file));
    QCOMPARE(rows.size(), std::size_t{3});
    QVERIFY(rows[0].rfind("utc,local,poll,port,address,sensor1,sensor2,sensor3,", 0) == 0);
    const std::string empty22(22, ',');
    QVERIFY2(rows[1].find("+00:00,1,COM4,1,25.00,ERR" + empty22) != std::string::npos,
             rows[1].c_str());
    QVERIFY2(rows[2].find("+00:00,3,COM4,1,26.00," + empty22.substr(1)) != std::string::npos,
             rows[2].c_str());
    QVERIFY(!fs::exists(base.string() + ".lock"));
}

// The disk fills up under a recording: it stops with a message that does not hold up the
// polling, the polling goes on, and the file keeps every row written before.
void TestJournal::aFullDiskStopsTheRecordingAndPollingGoesOn() {
    tq::test::SmallDisk disk;
    Window t;
    std::unique_ptr<FileSizeLimit> limit;
    if (!disk.mounted()) limit = std::make_unique<FileSizeLimit>(16 * 1024);
    const fs::path folder = disk.mounted() ? disk.path() : t.dir.path();
    const fs::path base = folder / "night.csv";
    t.dialogs.saveNames.push_back(base.string());
    t.traffic().recordAction()->trigger();
    QVERIFY(t.traffic().recording().running());

    const std::vector<std::uint16_t> all(24, 2500);
    int polls = 0;
    while (t.traffic().recording().running() && polls < 1000) {
        t.poll(all);
        ++polls;
    }
    limit.reset();
    QVERIFY(!t.traffic().recording().running());
    QVERIFY2(polls > 10, qPrintable(QString::number(polls)));
    QVERIFY(!t.traffic().recordAction()->isChecked());
    QVERIFY(t.traffic().recordBar()->isHidden());
    const auto files = Recorded(folder);
    QCOMPARE(files.size(), std::size_t{1});

    const auto boxes = t.win->findChildren<QMessageBox*>(QStringLiteral("recordFailed"));
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes[0]->isVisible());
    QCOMPARE(boxes[0]->windowModality(), Qt::NonModal);
    const QString reason =
        disk.mounted() ? QStringLiteral("磁盘空间不足") : QStringLiteral("文件超出允许的大小");
    QCOMPARE(boxes[0]->text(),
             QStringLiteral("温度记录已停止：%1：%2。数据查询照常进行，已记录的数据完好。")
                 .arg(QString::fromStdString(files[0].string()), reason));
    QVERIFY(t.dialogs.boxes.empty());  // no modal box

    // The polling goes on: the next replies are decoded, nothing more is said or written.
    const auto size = fs::file_size(files[0]);
    t.poll({2600});
    t.poll({2700});
    const auto* last = std::get_if<tq::RegisterValues>(&t.frm->lastDecoded);
    QVERIFY(last && last->values.size() == 1 && last->values[0].raw == 2700);
    QCOMPARE(t.win->findChildren<QMessageBox*>(QStringLiteral("recordFailed")).size(), 1);
    QCOMPARE(fs::file_size(files[0]), size);

    // Every row written before is whole: polls 1 to polls - 1.
    const std::string text = Slurp(files[0]);
    QCOMPARE(text.back(), '\n');
    const auto rows = Lines(text);
    QCOMPARE(rows.size(), std::size_t(polls));
    QCOMPARE(t.traffic().recording().rows(), std::uint64_t(polls - 1));
    for (std::size_t i = 1; i < rows.size(); ++i) {
        QCOMPARE(std::count(rows[i].begin(), rows[i].end(), ','), 28);
        QVERIFY2(rows[i].find("," + std::to_string(i) + ",COM4,1,25.00,") != std::string::npos,
                 rows[i].c_str());
    }
}

// A pipe chosen as the recording's file is written directly; once its reader holds it full
// without reading, the recording stops after its wait with a message, the polling goes on.
void TestJournal::aPipeThatTakesNothingStopsTheRecording() {
    Window t;
    tq::test::Fifo fifo;
    QVERIFY(fifo.ok());
    const fs::path pipe = fifo.path();
    t.dialogs.saveNames.push_back(pipe.string());
    t.traffic().recordAction()->trigger();
    QVERIFY(t.traffic().recording().running());
    QCOMPARE(t.traffic().recording().path(), pipe.string());

    const std::vector<std::uint16_t> all(24, 2500);
    int polls = 0;
    while (t.traffic().recording().running() && polls < 5000) {
        t.poll(all);
        ++polls;
    }
    QVERIFY(!t.traffic().recording().running());
    const auto boxes = t.win->findChildren<QMessageBox*>(QStringLiteral("recordFailed"));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0]->text(),
             QStringLiteral("温度记录已停止：%1：设备或管道长时间不接收数据。数据查询照常进行，"
                            "已记录的数据完好。")
                 .arg(QString::fromStdString(pipe.string())));
    t.poll({2700});
    const auto* last = std::get_if<tq::RegisterValues>(&t.frm->lastDecoded);
    QVERIFY(last && last->values.size() == 1 && last->values[0].raw == 2700);
    // Nothing beside the pipe.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fifo.dir().path())) {
        names.push_back(e.path().filename().string());
    }
    QCOMPARE(names, std::vector<std::string>{"pipe"});
    QCOMPARE(fifo.drain().back(), '\n');
}

// "记录文件大小上限…" beside "记录温度…": the size, in the tool's notation, is kept in
// tq4710k.ini (comm.set untouched) and read again at the next start; the next recording starts
// a further part before a file would grow beyond it; empty gives one file a day again.
void TestJournal::sizeFromTheMenuMakesFurtherParts() {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    Window t;
    QAction* sizeAction = t.traffic().rollSizeAction();
    QCOMPARE(sizeAction->text(), QStringLiteral("记录文件大小上限…"));
    QMenu* menu = qobject_cast<QMenu*>(sizeAction->associatedObjects().value(0));
    QVERIFY(menu);
    QCOMPARE(menu->actions().indexOf(sizeAction),
             menu->actions().indexOf(t.traffic().recordAction()) + 1);
    const std::string commSet = t.dir.read("comm.set");
    const fs::path ini = t.dir.path() / "tq4710k.ini";
    auto answer = [&](const QString& text) {
        sizeAction->trigger();
        QInputDialog* d = t.traffic().rollSizeDialog();
        QVERIFY(d && d->isVisible());
        d->setTextValue(text);
        d->accept();
        QVERIFY(!d->isVisible());
    };

    sizeAction->trigger();
    QCOMPARE(t.traffic().rollSizeDialog()->textValue(), QString());  // none by default
    t.traffic().rollSizeDialog()->reject();
    // Not a size: the dialog stays open with the reason and the text typed; nothing kept.
    sizeAction->trigger();
    QInputDialog* d = t.traffic().rollSizeDialog();
    d->setTextValue(QStringLiteral("1.5M"));
    d->accept();
    QVERIFY(d->isVisible());
    QCOMPARE(d->textValue(), QStringLiteral("1.5M"));
    QVERIFY2(d->labelText().contains(QStringLiteral("记录文件大小上限无效：1.5M")),
             qPrintable(d->labelText()));
    QVERIFY(t.dialogs.boxes.empty());
    QVERIFY(!fs::exists(ini));
    d->reject();
    answer(QStringLiteral(" 1k "));
    QVERIFY2(t.dir.read("tq4710k.ini").find("\nrecord_roll_size=1k\n") != std::string::npos,
             t.dir.read("tq4710k.ini").c_str());
    QCOMPARE(t.dir.read("comm.set"), commSet);

    // Kept across a restart; the next recording goes into parts of at most 1 KiB.
    t.win.reset();
    t.win = std::make_unique<tq::MainWindow>(*t.frm);
    t.traffic().setStatusGap(0);
    sizeAction = t.traffic().rollSizeAction();
    sizeAction->trigger();
    QCOMPARE(t.traffic().rollSizeDialog()->textValue(), QStringLiteral("1k"));
    t.traffic().rollSizeDialog()->reject();
    const fs::path base = t.dir.path() / "night.csv";
    t.dialogs.saveNames.push_back(base.string());
    t.traffic().recordAction()->trigger();
    const std::vector<std::uint16_t> all(24, 2500);
    for (int i = 0; i < 8; ++i) t.poll(all);
    t.traffic().recordAction()->trigger();  // stops
    const auto files = Recorded(t.dir.path());
    QVERIFY2(files.size() >= 2, qPrintable(QString::number(files.size())));
    QVERIFY(files[1].filename().string().find("_2.csv") != std::string::npos);
    std::vector<std::string> rows;
    for (const auto& f : files) {
        QVERIFY(fs::file_size(f) <= 1024);
        const auto lines = Lines(Slurp(f));
        QVERIFY(lines.size() >= 2);
        QVERIFY(lines[0].rfind("utc,local,poll,", 0) == 0);
        rows.insert(rows.end(), lines.begin() + 1, lines.end());
    }
    QCOMPARE(rows.size(), std::size_t{8});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QVERIFY2(rows[i].find("," + std::to_string(i + 1) + ",COM4,1,25.00,") != std::string::npos,
                 rows[i].c_str());
    }

    // Emptied: one file a day again (the first file of the day goes on growing).
    answer(QString());
    QVERIFY(t.dir.read("tq4710k.ini").find("record_roll_size") == std::string::npos);
    t.dialogs.saveNames.push_back(base.string());
    t.traffic().recordAction()->trigger();
    for (int i = 0; i < 8; ++i) t.poll(all);
    QCOMPARE(fs::path(t.traffic().recording().path()), files[0]);
    t.traffic().recordAction()->trigger();
    QCOMPARE(Recorded(t.dir.path()).size(), files.size());
    QVERIFY(fs::file_size(files[0]) > 1024);
}

// The picture of the documentation, when TQ_SHOTS_DIR names a folder: the journal window after
// polls over a line of 19200 baud (the replies take their time), one of them damaged, a line
// error, and a serial number read in two pieces.
void TestJournal::screenshotOfTheJournalWindow() {
    const QString dirName = qEnvironmentVariable("TQ_SHOTS_DIR");
    if (dirName.isEmpty()) QSKIP("TQ_SHOTS_DIR not set");
    Window t;
    t.openJournal();
    std::vector<std::uint16_t> values;
    for (int i = 0; i < 24; ++i) values.push_back(static_cast<std::uint16_t>(2480 + 7 * i));
    values[22] = values[23] = 0xFFFF;
    const auto reply = [&](bool damage) {
        tq::Bytes r = {0x01, 0x03, 48};
        for (auto v : values) {
            r.push_back(static_cast<std::uint8_t>(v >> 8));
            r.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        r = tq::WithCrc(r);
        if (damage) r[10] ^= 0x10;
        return r;
    };
    t.frm->txtDataLength.Text = "24";
    for (int k = 0; k < 14; ++k) {
        t.gate().dispatch([&] { t.frm->comDoOnce_Click(); });
        QTest::qWait(31);  // 61 bytes at 19200 baud and the module's turn-around
        const tq::Bytes r = reply(k == 9);
        t.gate().dispatch([&] { t.port.feed(r); });
        if (k == 11) t.gate().dispatch([&] { t.port.raiseEvent(tq::comEventFrame); });
        QTest::qWait(200);
        values[0] = static_cast<std::uint16_t>(values[0] + 3);
    }
    t.frm->txtSensorid2.Text = "3";
    t.gate().dispatch([&] { t.frm->cmdReadSensorID_Click(); });
    const tq::Bytes sn =
        tq::WithCrc({0x01, 0x23, 0x08, 0x28, 0xFF, 0x4B, 0x1D, 0x00, 0x00, 0x80, 0x7A, 0x03});
    QTest::qWait(9);
    t.gate().dispatch([&] { t.port.feed(tq::Bytes(sn.begin(), sn.begin() + 11)); });
    QTest::qWait(2);
    t.gate().dispatch([&] { t.port.feed(tq::Bytes(sn.begin() + 11, sn.end())); });
    QTest::qWait(300);
    t.gate().dispatch([&] { t.frm->comDoOnce_Click(); });
    t.live();
    t.jw().resize(1180, 560);
    t.jw().refresh();
    t.jw().table()->scrollToBottom();
    t.jw().table()->selectRow(t.model().rowCount() - 3);
    QVERIFY(t.jw().grab().save(dirName + QStringLiteral("/journal.png")));
}

QTEST_MAIN(TestJournal)
#include "tst_journal.moc"
