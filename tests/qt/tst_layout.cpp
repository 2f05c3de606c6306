// The window as this system's fonts draw it: in every view, and in the dialogs of the menu,
// no text is cut, clipped or covered by another widget, and no frame's line is cut; in Chinese
// and in English.
#include <QAction>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "BusWindow.h"
#include "EventGate.h"
#include "JournalWindow.h"
#include "Language.h"
#include "LayoutCheck.h"
#include "MainWindow.h"
#include "PortMapDialog.h"
#include "ScanDialog.h"
#include "TrafficViews.h"
#include "app/FrmMain.h"
#include "tests/support/FakeCommPort.h"
#include "tests/support/Harness.h"

using tq::View;

namespace {

// A form and its window loaded from a scratch folder, filled with wide values so that a box too
// narrow for its text shows up in the check.
struct Window {
    Window() {
        // Written before Form_Load runs, so the form starts with a settings file present in its
        // folder.
        dir.write("comm.set", "4,19200\r\n");
        frm = std::make_unique<tq::FrmMain>(port, dialogs, dir.str());
        win = std::make_unique<tq::MainWindow>(*frm);
        tq::EventGate::instance().dispatch([this] { frm->Form_Load(); });
        // Values as wide as the boxes show them: a counter in the thousands, 24 registers.
        frm->lblErrCounter.Caption = "12345";
        // Set after Form_Load, so that loading cannot put its own values over these test texts.
        frm->lblCounter.Caption = "67890";
        frm->txtDataLength.Text = "24";
        for (auto& v : frm->txtValue) v.Text = "-12.34";
    }
    // Members are destroyed from the bottom up: the window goes before the form it refers to, and
    // the form before the port, the dialogs and the folder.
    tq::test::TempDir dir;
    tq::test::FakeCommPort port;
    tq::test::ScriptedDialogs dialogs;
    std::unique_ptr<tq::FrmMain> frm;
    std::unique_ptr<tq::MainWindow> win;
};

// The language for one test, Chinese again afterwards.
struct InLanguage {
    // Declare it before the Window in a test: the window is then built in this language and
    // destroyed before Chinese comes back.
    explicit InLanguage(tq::Language l) { tq::UseLanguage(l); }
    // Runs also when a failed QVERIFY returns early, so one failing row does not leave its
    // language to the next.
    ~InLanguage() { tq::UseLanguage(tq::Language::Chinese); }
};

QString Joined(const QStringList& l) {
    return l.join(QLatin1Char('\n'));
}

}  // namespace

// Qt Test runs each slot ending in _data first and then calls the slot of the same name once per
// row it added.
class TestLayout : public QObject {
    Q_OBJECT
  private slots:
    void everyViewShowsItsTextsWhole_data();
    void everyViewShowsItsTextsWhole();
    void dialogsShowTheirTextsWhole_data();
    void dialogsShowTheirTextsWhole();
    void theCheckFindsWhatItLooksFor();
};

// Two languages by four views give eight rows, named for instance "chart" and "chart en". The
// enums travel as int, the type QFETCH must ask for again.
void TestLayout::everyViewShowsItsTextsWhole_data() {
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("language");
    for (const auto language : {tq::Language::Chinese, tq::Language::English}) {
        const char* suffix = language == tq::Language::English ? " en" : "";
        QTest::newRow(QByteArray("standard").append(suffix))
            << int(View::Standard) << int(language);
        QTest::newRow(QByteArray("extended").append(suffix))
            << int(View::Extended) << int(language);
        QTest::newRow(QByteArray("overview").append(suffix))
            << int(View::Overview) << int(language);
        QTest::newRow(QByteArray("chart").append(suffix)) << int(View::Chart) << int(language);
    }
}

void TestLayout::everyViewShowsItsTextsWhole() {
    QFETCH(int, view);
    QFETCH(int, language);
    const InLanguage in(static_cast<tq::Language>(language));
    Window t;
    t.win->setView(static_cast<View>(view));
    t.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.win.get()));
    // Brings the widgets up to date with the form before anything is measured.
    t.win->sync();
    const QStringList problems = tq::test::LayoutProblems(t.win.get());
    QVERIFY2(problems.isEmpty(), qPrintable(Joined(problems)));
}

void TestLayout::dialogsShowTheirTextsWhole_data() {
    QTest::addColumn<int>("language");
    QTest::newRow("zh") << int(tq::Language::Chinese);
    QTest::newRow("en") << int(tq::Language::English);
}

// All the dialogs are opened from one main window in turn; the first one with a problem ends the
// row, so those after it go unchecked.
void TestLayout::dialogsShowTheirTextsWhole() {
    QFETCH(int, language);
    const InLanguage in(static_cast<tq::Language>(language));
    Window t;
    t.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.win.get()));
    // The journal window, the dialog of the scan, the bus view, the port map.
    t.win->traffic()->journalAction()->trigger();
    QWidget* journal = t.win->traffic()->journalWindow();
    QVERIFY(QTest::qWaitForWindowExposed(journal));
    QVERIFY2(tq::test::LayoutProblems(journal).isEmpty(),
             qPrintable(Joined(tq::test::LayoutProblems(journal))));
    t.win->scanAction()->trigger();
    QWidget* scan = t.win->scanDialog();
    QVERIFY(QTest::qWaitForWindowExposed(scan));
    QVERIFY2(tq::test::LayoutProblems(scan).isEmpty(),
             qPrintable(Joined(tq::test::LayoutProblems(scan))));
    scan->close();
    // The bus view and its alarm list.
    t.win->busAction()->trigger();
    tq::BusWindow* bus = t.win->busWindow();
    QVERIFY(QTest::qWaitForWindowExposed(bus));
    QVERIFY2(tq::test::LayoutProblems(bus).isEmpty(),
             qPrintable(Joined(tq::test::LayoutProblems(bus))));
    QWidget* alarms = bus->alarmWindow();
    alarms->show();
    QVERIFY(QTest::qWaitForWindowExposed(alarms));
    QVERIFY2(tq::test::LayoutProblems(alarms).isEmpty(),
             qPrintable(Joined(tq::test::LayoutProblems(alarms))));
    bus->close();
    // The port list comes from this function instead of the machine, so the dialog always has one
    // row with a long device path to fit, whatever is plugged in.
    tq::PortMapDialog map(t.dir.str(), tq::PortMap{}, nullptr, [] {
        tq::PortInfo p;
        p.device = "/dev/ttyUSB0";
        p.byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
        p.description = "FT232R USB UART";
        p.manufacturer = "FTDI";
        return std::vector<tq::PortInfo>{p};
    });
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    QVERIFY2(tq::test::LayoutProblems(&map).isEmpty(),
             qPrintable(Joined(tq::test::LayoutProblems(&map))));
    // 关于: its longest line (a path) clear of the box's edge.
    const std::unique_ptr<QMessageBox> box = t.win->makeAboutBox();
    // The unique_ptr keeps ownership and, declared after the Window, destroys the box first. It is
    // opened with show() because exec() would block the test.
    QMessageBox& about = *box;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QVERIFY2(tq::test::LayoutProblems(&about).isEmpty(),
             qPrintable(Joined(tq::test::LayoutProblems(&about))));
}

// A label under a box, a text wider than its button, a frame beyond its container's edge:
// each is found.
void TestLayout::theCheckFindsWhatItLooksFor() {
    QWidget top;
    top.resize(200, 100);
    // The label spans x 10 to 130 and the box, created later and so stacked above it, covers 50 to
    // 80 in the same row.
    auto* label = new QLabel(QStringLiteral("将地址改为"), &top);
    label->setGeometry(10, 10, 120, 20);
    auto* box = new QLineEdit(QStringLiteral("1"), &top);
    box->setGeometry(50, 10, 30, 20);
    auto* button = new QPushButton(QStringLiteral("一个很长很长的按钮文字"), &top);
    button->setGeometry(10, 40, 40, 24);
    // Starting at 150,70 with size 80 by 40, the frame reaches 230,110, beyond the 200 by 100
    // parent on both sides.
    auto* frame = new QGroupBox(QStringLiteral("框"), &top);
    frame->setGeometry(150, 70, 80, 40);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    const QString found = Joined(tq::test::LayoutProblems(&top));
    QVERIFY2(found.contains(QStringLiteral("\"将地址改为\" is covered by")), qPrintable(found));
    QVERIFY2(found.contains(QStringLiteral("\"一个很长很长的按钮文字\" needs")), qPrintable(found));
    QVERIFY2(found.contains(QStringLiteral("the frame is cut")), qPrintable(found));
    // With each fault undone the list must be empty, which shows that the check does not report
    // sound layouts. The box now starts at 140, right of the label's end at 130, and the frame
    // ends at 195,90, inside the parent.
    box->move(140, 10);
    button->setText(QStringLiteral("短"));
    frame->setGeometry(150, 50, 45, 40);
    QVERIFY2(tq::test::LayoutProblems(&top).isEmpty(),
             qPrintable(Joined(tq::test::LayoutProblems(&top))));
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
