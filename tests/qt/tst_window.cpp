// The window on the offscreen platform: layout, binding to the core, gate, boxes and dialogs.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "EventGate.h"
#include "FakeRefreshClock.h"
#include "MainWindow.h"
#include "QtDialogs.h"
#include "app/FrmMain.h"
#include "tests/support/FakeCommPort.h"
#include "tests/support/Harness.h"

using tq::FrmMain;
using tq::MainWindow;

namespace {

// A window on a fake port; the dialogs are scripted or real. Its time stands still: the
// widgets follow the core at refresh(), as they do at the screen's next refresh.
struct Window {
    // Core and window each need the other's side: FrmMain takes the dialogs, MainWindow takes the
    // FrmMain, and the real dialogs need the window as parent. So the dialogs are built without a
    // parent, and the parent is set once the window exists.
    explicit Window(bool realDialogs = false) {
        if (realDialogs) {
            qtDialogs = std::make_unique<tq::QtDialogs>();
        }
        // The cast gives both branches of the conditional the same base type. With scripted
        // dialogs qtDialogs stays null, which the test further down uses to skip the hook-up.
        tq::Dialogs& d = realDialogs ? static_cast<tq::Dialogs&>(*qtDialogs) : scripted;
        frm = std::make_unique<FrmMain>(port, d, dir.str());
        win = std::make_unique<MainWindow>(*frm);
        if (qtDialogs) {
            qtDialogs->setParent(win.get());
            // A box opens in the middle of a handler, before the next refresh, so the window is
            // synced by hand first. The lambda holds this, so a Window must stay at its address
            // once built.
            qtDialogs->beforeShow = [this] { win->sync(); };
        }
    }
    // Writes comm.set and runs start-up through the gate, as the program does.
    void load(const std::string& commSet = "4,19200\r\n") {
        // The file has to be there before Form_Load runs. The default "4,19200" leads to CommNum
        // 4, entry 3 of Combo1 (COM4) and entry 1 of Combo2 (19200). Only the core is up to date
        // afterwards; call refresh() before reading such values from widgets.
        dir.write("comm.set", commSet);
        tq::EventGate::instance().dispatch([this] { frm->Form_Load(); });
    }
    template <class W>
    W* w(const char* name) const {
        // The lookup goes by object name and by type, so a widget that exists with another class
        // counts as missing too; w<QWidget> accepts any class. qFatal ends the whole program
        // instead of failing one test, which spares the callers a null check.
        W* p = win->findChild<W*>(QString::fromLatin1(name));
        if (!p) qFatal("no widget %s", name);
        return p;
    }
    void refresh() { clock.nextRefresh(); }

    // The declaration order is the lifetime order. The clock is there before the window is built,
    // and port, folder and dialogs outlive the core that was given them, because destruction runs
    // from win back up to clock.
    tq::test::FakeRefreshClock clock;
    tq::test::TempDir dir;
    tq::test::FakeCommPort port;
    tq::test::ScriptedDialogs scripted;
    std::unique_ptr<tq::QtDialogs> qtDialogs;
    std::unique_ptr<FrmMain> frm;
    std::unique_ptr<MainWindow> win;
};

// Runs f on the next modal window once it is open (from the nested event loop of the box);
// a dialog that f leaves open (a check failed) is closed, so that the test cannot hang.
void onNextModal(std::function<void(QWidget*)> f) {
    // Call this before the statement that opens the box, since that statement blocks until the box
    // closes. The timer lives on the heap because this function has returned by then. It polls
    // until a modal window turns up, so pair one call with one box.
    auto* t = new QTimer;
    t->setInterval(5);
    // f is copied into the slot, but the callers' lambdas refer to their locals; the box must
    // therefore open while those locals still exist.
    QObject::connect(t, &QTimer::timeout, [t, f] {
        QWidget* m = QApplication::activeModalWidget();
        // Nothing to do yet: the timer stays on and looks again 5 ms later.
        if (!m || !m->isVisible()) return;
        // The timer is stopped before f runs, because f may process events and a second timeout
        // would then run f again on the same box. deleteLater is used since the timer is still
        // emitting its signal here.
        t->stop();
        t->deleteLater();
        f(m);
        auto* d = qobject_cast<QDialog*>(m);
        // A failed QVERIFY or QCOMPARE inside f returns from f only, with the box still open and
        // the test blocked in it. Rejecting the box lets the blocking call return.
        if (d && d->isVisible()) d->reject();
    });
    t->start();
}

// Gives the text an operator would read, whatever the widget class. Containers without a title and
// other classes give an empty string, which the layout rows expect as "" and the glyph test skips.
QString widgetText(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText();
    return {};
}

// Reads the Text role, which entry fields draw with. Labels draw with WindowText, so this does not
// suit them.
QColor textColor(QWidget* w) {
    return w->palette().color(QPalette::Text);
}

}  // namespace

// Qt Test runs the private slots in the order declared here, and a slot ending in _data supplies
// the rows for the slot of the same name. Tests that need the main window build a new one, but
// EventGate::instance() is shared by the whole program, so a test must not leave work waiting in
// it.
class TestWindow : public QObject {
    Q_OBJECT
  private slots:
    void layout_data();
    void layout();
    void windowAndHiddenParts();
    void everyChineseTextHasGlyphs();
    void statusImages();
    void syncCopiesChangedControls();
    void syncLeavesUnchangedEditsAlone();
    void editsReachTheCore();
    void typedPortTextIsNoSelection();
    void combo1SelectionRunsTheHandler();
    void clickAndReplyReachTheWidgets();
    void timerFollowsTheCoreAndTicksCoalesce();
    void serialEventWaitsForTheOpenBox();
    void messageBoxes_data();
    void messageBoxes();
    void fileFilters_data();
    void fileFilters();
    void openDialog();
};

// Places in twips (1/15 px at 96 dpi), relative to the parent, and the first texts.
void TestWindow::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");
    // A value of -1 in the rectangle means that this number is not checked, so {1680, 4515, -1,
    // -1} checks the position and not the size. Names are plain Latin-1, texts are UTF-8.
    auto row = [](const char* name, const char* parent, QRect r, const char* text) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << r
                            << QString::fromUtf8(text);
    };
    row("fraComm", "frmMain", {0, 0, 6552, 660}, "串口设置");
    row("fraStatus", "frmMain", {6720, 0, 3855, 615}, "运行状态指示");
    row("fraModbus", "frmMain", {0, 720, 9615, 855}, "MODBUS设置");
    row("fraView", "frmMain", {0, 1800, 6612, 3135}, "观察窗");
    row("fraQuery", "frmMain", {6720, 1800, 2895, 3135}, "数据查询操作");
    row("fraDebug", "frmMain", {0, 5040, 9615, 1215}, "二次开发命令观察窗口");
    row("fraSetID", "frmMain", {1920, 6840, 3855, 975}, "设备ID修改操作(子功能号0x0B )");
    row("fraSensorArea", "frmMain", {5040, 6720, 3855, 5655}, "传感器操作区");
    row("fraIdentify", "fraSensorArea", {120, 240, 3615, 855}, "将新传感器识别到指定位置");
    row("fraSerialNumbers", "fraSensorArea", {120, 1200, 3615, 1695}, "传感器序列号操作");
    row("fraWrite", "fraSensorArea", {120, 3000, 3615, 2475}, "写入序列号到远程指定设备指定位置");
    row("PictureShow", "fraView", {120, 240, 6375, 2655}, "");
    row("TXTSN", "fraView", {6480, 3120, 6372, 5535}, "");
    row("imgConnected", "picStatus", {360, 0, 240, 240}, "");
    row("txtValue_0", "PictureShow", {2160, 960, 2055, 555}, "0");
    // The small boxes stand in two columns with a step of 435 twips. Boxes 1 to 11 start at y
    // 4515, so box 11 is ten steps down at 8865 twips, or 591 px at 96 dpi. Boxes 12 to 23 start
    // at 4560 in the second column, which puts box 23 at 9345 twips, or 623 px.
    row("txtValue_1", "PictureShow", {1680, 4515, -1, -1}, "0");
    row("txtValue_11", "PictureShow", {1680, 4515 + 10 * 435, -1, -1}, "0");
    row("txtValue_12", "PictureShow", {5400, 4560, -1, -1}, "0");
    row("txtValue_23", "PictureShow", {5400, 4560 + 11 * 435, -1, -1}, "0");
    // The captions count from one while the names count from zero, so lblValue_1 reads 2# and
    // lblValue_23 reads 24#. The first one carries no number.
    row("lblValue_0", "PictureShow", {-1, -1, -1, -1}, "温度值");
    row("lblValue_1", "PictureShow", {-1, -1, -1, -1}, "2#温度值");
    row("lblValue_23", "PictureShow", {-1, -1, -1, -1}, "24#温度值");
    row("lblDanWei_0", "PictureShow", {-1, -1, -1, -1}, "℃");
    row("lblDanWei_23", "PictureShow", {-1, -1, -1, -1}, "℃");
    // These are the texts of a window just built: layout() does not call load(), so nothing here
    // comes from comm.set.
    row("Combo1", "fraComm", {-1, -1, -1, -1}, "COM4");
    row("Combo2", "fraComm", {-1, -1, -1, -1}, "19200");
    row("cmdCom", "fraComm", {-1, -1, -1, -1}, "保存设置");
    row("lblErrCounter", "fraStatus", {-1, -1, -1, -1}, "0");
    row("lblCounter", "fraStatus", {-1, -1, -1, -1}, "0");
    row("txtStationID", "fraModbus", {-1, -1, -1, -1}, "2");
    row("txtFunID", "fraModbus", {-1, -1, -1, -1}, "3");
    row("txtStartID", "fraModbus", {-1, -1, -1, -1}, "0");
    row("txtDataLength", "fraModbus", {-1, -1, -1, -1}, "1");
    row("txtTimerSet", "fraQuery", {-1, -1, -1, -1}, "1000");
    row("comDoOnce", "fraQuery", {-1, -1, -1, -1}, "单次");
    row("cmdOneM", "fraQuery", {-1, -1, -1, -1}, "循环");
    row("cmdStopOnce", "fraQuery", {-1, -1, -1, -1}, "停止");
    row("txtCommand", "fraDebug", {-1, -1, -1, -1}, "");
    row("txtState", "fraDebug", {-1, -1, -1, -1}, "");
    row("txtSetID_0", "fraSetID", {-1, -1, -1, -1}, "1");
    row("txtSetID_1", "fraSetID", {-1, -1, -1, -1}, "1");
    row("cmdChangeID", "fraSetID", {-1, -1, -1, -1}, "执行");
    row("cmdReadAdd", "fraSetID", {-1, -1, -1, -1}, "读地址");
    row("lblAddrRange", "fraSetID", {-1, -1, -1, -1}, "地址值范围为：1-249");
    row("txtSensorReadID", "fraIdentify", {-1, -1, -1, -1}, "1");
    row("cmdAutoInput", "fraIdentify", {-1, -1, -1, -1}, "识别");
    row("txtSensorid2", "fraSerialNumbers", {-1, -1, -1, -1}, "01");
    row("cmdReadSensorID", "fraSerialNumbers", {-1, -1, -1, -1}, "读单个");
    row("cmdReadSNAll", "fraSerialNumbers", {-1, -1, -1, -1}, "读全部");
    row("cmdSaveSn", "fraSerialNumbers", {-1, -1, -1, -1}, "保存序列号");
    row("txtObjSensorid", "fraWrite", {-1, -1, -1, -1}, "01");
    row("txtSenseSn_0", "fraWrite", {-1, -1, -1, -1}, "40");
    row("txtSenseSn_7", "fraWrite", {-1, -1, -1, -1}, "0");
    row("cmdFirst", "fraWrite", {-1, -1, -1, -1}, "第一个");
    row("cmdWriteNext", "fraWrite", {-1, -1, -1, -1}, "下一个");
    row("cmdOpenFile", "fraWrite", {-1, -1, -1, -1}, "从文件导入序列号");
    row("cmdWriteAllSn", "fraWrite", {-1, -1, -1, -1}, "自动写入");
    row("cmdStopWrite", "fraWrite", {-1, -1, -1, -1}, "停止写入");
    row("cmdAutoSearch", "fraWrite", {-1, -1, -1, -1}, "自动搜索");
}

void TestWindow::layout() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    Window t;
    QWidget* w = t.win->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(widgetText(w), text);
    // One pixel is 15 twips at 96 dpi, and the factor grows with the screen's resolution. A width
    // of 6552 twips is 436.8 px, rounded to 437; at 120 dpi it is 546 px. Rounding matters, as
    // cutting off the fraction would give 436.
    const double px = t.win->logicalDpiX() / 96.0 / 15.0;
    auto at = [px](int v) { return static_cast<int>(std::lround(v * px)); };
    // Negative numbers mark places that the row leaves open.
    if (twips.x() >= 0) QCOMPARE(w->x(), at(twips.x()));
    if (twips.y() >= 0) QCOMPARE(w->y(), at(twips.y()));
    if (twips.width() >= 0) QCOMPARE(w->width(), at(twips.width()));
    if (twips.height() >= 0) QCOMPARE(w->height(), at(twips.height()));
}

void TestWindow::windowAndHiddenParts() {
    Window t;
    t.win->show();
    // visibleRegion() further down gives a useful answer only for a window that is really on the
    // screen, so wait for that first.
    QVERIFY(QTest::qWaitForWindowExposed(t.win.get()));
    QCOMPARE(t.win->windowTitle(),
             QString::fromUtf8("TQ4710K MODBUS温度采集模块工具软件V14.11.10"));
    QVERIFY(!t.win->windowIcon().isNull());
    // Only the maximize button is gone. The window can still be made taller, which the resize
    // below relies on to reach the address frame.
    QVERIFY(!(t.win->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(t.win->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(t.win->maximumHeight() > t.win->height());  // resizable

    // Hidden frames stay hidden; the address frame lies below the initial lower edge, the
    // rows of small temperature boxes below the visible height of the panel.
    for (const char* name : {"fraSensorArea", "fraSerialNumbers", "fraWrite", "cmdAutoSearch"}) {
        // isVisibleTo(window) also looks at the parents in between, so a widget inside a hidden
        // frame counts as hidden, whatever its own state.
        QVERIFY2(!t.w<QWidget>(name)->isVisibleTo(t.win.get()), name);
    }
    // fraIdentify itself is not hidden, only the frame around it; showing fraSensorArea is enough
    // to bring it up.
    QVERIFY(t.w<QWidget>("fraIdentify")->isVisibleTo(t.w<QWidget>("fraSensorArea")));
    QVERIFY(t.w<QWidget>("fraSetID")->y() >= t.win->height());
    auto* panel = t.w<QWidget>("PictureShow");
    // The loop starts at 1 because box 0 is the large one inside the visible part: it ends at 960
    // + 555 = 1515 twips, and the panel is 2655 high. The small boxes start at 4515 or lower.
    for (int i = 1; i < tq::kSensorCount; ++i) {
        const QString name = QStringLiteral("txtValue_%1").arg(i);
        QVERIFY(t.win->findChild<QWidget*>(name)->y() >= panel->height());
    }
    QVERIFY(t.w<QWidget>("txtValue_0")->geometry().bottom() < panel->height());
    // The frame of the command window is whole; resizing reaches the address frame.
    QVERIFY(t.w<QWidget>("fraDebug")->geometry().bottom() < t.win->height());
    // bottom() is the last row inside the frame, so ten more pixels bring the whole frame into the
    // window. The next line then needs a part of it that is really drawn.
    t.win->resize(t.win->width(), t.w<QWidget>("fraSetID")->geometry().bottom() + 10);
    QVERIFY(t.w<QWidget>("fraSetID")->visibleRegion().boundingRect().height() > 0);

    // Colours: the panel and TXTSN light grey, the address range red.
    QCOMPARE(panel->palette().color(QPalette::Window), QColor(224, 224, 224));
    // The palette colour alone is not enough: a plain child widget paints its background only with
    // this flag set.
    QVERIFY(panel->autoFillBackground());
    QCOMPARE(t.w<QWidget>("TXTSN")->palette().color(QPalette::Base), QColor(224, 224, 224));
    QCOMPARE(t.w<QWidget>("lblAddrRange")->palette().color(QPalette::WindowText), QColor(Qt::red));
    QCOMPARE(t.w<QLabel>("lblErrCounter")->toolTip(), QString::fromUtf8("误码率"));
    QCOMPARE(t.w<QLabel>("lblCounter")->toolTip(), QString::fromUtf8("测试统计"));
    // The size has a fraction, so it is read with pointSizeF(); pointSize() gives whole points
    // only.
    QCOMPARE(t.w<QLineEdit>("txtValue_0")->font().pointSizeF(), 21.75);
    QCOMPARE(t.w<QLabel>("lblDanWei_0")->font().pointSizeF(), 15.75);
    QCOMPARE(t.w<QLineEdit>("txtStationID")->alignment(), Qt::AlignCenter);
}

// Every text of the window in a font that has its characters (no boxes).
void TestWindow::everyChineseTextHasGlyphs() {
    Window t;
    int checked = 0;
    // findChildren also returns hidden widgets and the inner parts of others, such as the edit
    // line of a combo box, so texts that show up later are covered as well.
    for (QWidget* w : t.win->findChildren<QWidget*>()) {
        const QString text = widgetText(w);
        if (text.isEmpty()) continue;
        const QFontMetrics fm(w->font());
        for (const QChar c : text) {
            // Whitespace draws nothing, so a missing glyph would not be seen.
            if (c.isSpace()) continue;
            QVERIFY2(fm.inFont(c), qPrintable(w->objectName() + QStringLiteral(": ") + c));
        }
        ++checked;
    }
    // Without this lower limit the test would pass even if no text had been found and the loop had
    // checked nothing.
    QVERIFY(checked > 50);
}

void TestWindow::statusImages() {
    Window t;
    auto* pic = t.w<QWidget>("picStatus");
    const struct {
        const char* name;
        tq::StatusImage image;
        // A 1 means that the channel exceeds 150 at the centre of the picture: red is 1, 0, yellow
        // is 1, 1 and green is 0, 1. Blue has to stay below 120 in all three.
        int r, g;  // the dominant channels
    } images[] = {{"imgNotConnected", tq::StatusImage::imgNotConnected, 1, 0},
                  {"ImgYellow", tq::StatusImage::ImgYellow, 1, 1},
                  {"imgConnected", tq::StatusImage::imgConnected, 0, 1}};
    for (const auto& im : images) {
        auto* label = t.w<QLabel>(im.name);
        QCOMPARE(label->toolTip(), QString::fromUtf8("数据采集通讯状态指示"));
        const QImage img = label->pixmap().toImage();
        QVERIFY(!img.isNull());
        QCOMPARE(img.width(), img.height());
        const QColor c = img.pixelColor(img.width() / 2, img.height() / 2);
        QCOMPARE(c.red() > 150, im.r == 1);
        QCOMPARE(c.green() > 150, im.g == 1);
        QVERIFY(c.blue() < 120);

        t.frm->statusImage = im.image;
        t.win->sync();
        // childAt() returns the topmost visible child at the point, so this fails if the chosen
        // picture is hidden or covered by another one.
        QCOMPARE(pic->childAt(label->geometry().center()), label);
        QCOMPARE(t.win->frontImage(), im.image);
    }
}

void TestWindow::syncCopiesChangedControls() {
    Window t;
    // The fields are set directly, without handlers or the gate, so that what the widgets show
    // afterwards can only come from sync().
    FrmMain& f = *t.frm;
    f.txtValue[5].Text = "25.00";
    f.txtValue[5].ForeColor = tq::kRed;
    f.lblErrCounter.Caption = "7";
    f.PictureShow.Visible = false;
    f.TXTSN.Visible = false;
    // The core separates lines with CR LF, while QPlainTextEdit gives back a bare LF, hence "a\nb"
    // below.
    f.TXTSN.Text = "a\r\nb";
    f.Combo1.ListIndex = 2;
    f.Combo1.Text = "COM3";
    f.Combo2.ListIndex = 0;
    f.Combo2.Text = "9600";
    f.fraSensorArea.Visible = true;
    f.fraWrite.Visible = true;
    f.cmdAutoSearchVisible = true;
    t.win->sync();
    QCOMPARE(t.w<QLineEdit>("txtValue_5")->text(), QStringLiteral("25.00"));
    QCOMPARE(textColor(t.w<QWidget>("txtValue_5")), QColor(Qt::red));
    // The neighbour keeps its colour, which shows that the change went to box 5 and not to the
    // whole row of boxes.
    QCOMPARE(textColor(t.w<QWidget>("txtValue_4")), QColor(Qt::black));
    QCOMPARE(t.w<QLabel>("lblErrCounter")->text(), QStringLiteral("7"));
    // isHidden() tells a widget's own state. The window is never shown in this test, so
    // isVisible() would be false for each widget and prove nothing.
    QVERIFY(t.w<QWidget>("PictureShow")->isHidden());
    QVERIFY(t.w<QWidget>("TXTSN")->isHidden());
    QCOMPARE(t.w<QPlainTextEdit>("TXTSN")->toPlainText(), QStringLiteral("a\nb"));
    QCOMPARE(t.w<QComboBox>("Combo1")->currentIndex(), 2);
    QCOMPARE(t.w<QComboBox>("Combo1")->currentText(), QStringLiteral("COM3"));
    QCOMPARE(t.w<QComboBox>("Combo2")->currentIndex(), 0);
    QVERIFY(!t.w<QWidget>("fraSensorArea")->isHidden());
    QVERIFY(!t.w<QWidget>("fraWrite")->isHidden());
    QVERIFY(!t.w<QWidget>("cmdAutoSearch")->isHidden());

    // Lines appended to a multi-line box, then a new text, then a list index of none.
    f.TXTSN.Text += "\r\nc\r\n";
    f.txtValue[5].ForeColor = tq::kBlack;
    f.PictureShow.Visible = true;
    // Index -1 together with a text that is not in the list: the box must show COM99 and still
    // have no entry selected.
    f.Combo1.ListIndex = -1;
    f.Combo1.Text = "COM99";
    t.win->sync();
    QCOMPARE(t.w<QPlainTextEdit>("TXTSN")->toPlainText(), QStringLiteral("a\nb\nc\n"));
    QCOMPARE(textColor(t.w<QWidget>("txtValue_5")), QColor(Qt::black));
    QVERIFY(!t.w<QWidget>("PictureShow")->isHidden());
    QCOMPARE(t.w<QComboBox>("Combo1")->currentIndex(), -1);
    QCOMPARE(t.w<QComboBox>("Combo1")->currentText(), QStringLiteral("COM99"));
    // Here the new text does not continue the old one, so the former lines must go.
    f.TXTSN.Text = "x";
    t.win->sync();
    QCOMPARE(t.w<QPlainTextEdit>("TXTSN")->toPlainText(), QStringLiteral("x"));
}

void TestWindow::syncLeavesUnchangedEditsAlone() {
    Window t;
    auto* e = t.w<QLineEdit>("txtTimerSet");
    e->setCursorPosition(2);
    // The field holds "1000", so two characters from position 1 are "00". Writing the text again,
    // even the same text, would drop this selection, which is how the test notices a needless
    // update.
    e->setSelection(1, 2);
    t.frm->txtCommand.Text = "01 ";  // another control changes
    t.win->sync();
    QCOMPARE(e->selectionStart(), 1);
    QCOMPARE(e->selectedText(), QStringLiteral("00"));
    QCOMPARE(t.w<QLineEdit>("txtCommand")->text(), QStringLiteral("01 "));
}

void TestWindow::editsReachTheCore() {
    Window t;
    auto* station = t.w<QLineEdit>("txtStationID");
    station->selectAll();
    QTest::keyClicks(station, "17");
    // The core is read without sync() or refresh(): typing goes to the core at once, and only the
    // other direction waits.
    QCOMPARE(t.frm->txtStationID.Text, std::string("17"));
    // Position 1 lies inside "17". If sync() wrote the text back, the cursor would jump to the
    // end, position 2.
    station->setCursorPosition(1);
    t.win->sync();
    QCOMPARE(station->text(), QStringLiteral("17"));
    QCOMPARE(station->cursorPosition(), 1);

    auto* sn = t.w<QLineEdit>("txtSenseSn_3");
    sn->selectAll();
    QTest::keyClicks(sn, "A5");
    QCOMPARE(t.frm->txtSenseSn[3].Text, std::string("A5"));

    // A multi-line box keeps CR LF line ends in the core.
    auto* state = t.w<QPlainTextEdit>("txtState");
    QTest::keyClicks(state, "ab");
    QTest::keyClick(state, Qt::Key_Return);
    QTest::keyClicks(state, "c");
    // The Return key gives a line break of one character in the widget and CR LF in the core. The
    // sync that follows must turn it back without doubling the line.
    QCOMPARE(t.frm->txtState.Text, std::string("ab\r\nc"));
    t.win->sync();
    QCOMPARE(state->toPlainText(), QStringLiteral("ab\nc"));

    // Chinese text survives the trip.
    auto* funId = t.w<QLineEdit>("txtFunID");
    funId->selectAll();
    // The character has no key of its own, so the event is built by hand with key code 0 and
    // carries the character as its text.
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("三"));
    QApplication::sendEvent(funId, &key);
    QCOMPARE(t.frm->txtFunID.Text, std::string("三"));
}

// A typed port name is a text, not a pick: the list keeps no selection, also when the text
// equals an entry and the operator presses Enter or leaves the box.
void TestWindow::typedPortTextIsNoSelection() {
    Window t;
    t.load();
    // Entry n of the list is port n + 1, so 3 is COM4, the port from comm.set.
    QCOMPARE(t.frm->Combo1.ListIndex, 3);
    // Start-up has already used the port. With the log emptied, any entry found at the end comes
    // from the typing.
    t.port.clearLog();
    auto* combo = t.w<QComboBox>("Combo1");
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo, "COM3");
    QCOMPARE(t.frm->Combo1.Text, std::string("COM3"));
    QCOMPARE(t.frm->Combo1.ListIndex, -1);
    QTest::keyClick(combo, Qt::Key_Return);
    // Raises the signal that leaving the box would give, without having to move the focus.
    QMetaObject::invokeMethod(combo->lineEdit(), "editingFinished");
    QCOMPARE(t.frm->Combo1.ListIndex, -1);
    QCOMPARE(combo->currentText(), QStringLiteral("COM3"));
    QVERIFY(t.port.operations().empty());  // no handler ran
    // The typed COM3 has not become the port in use; CommNum still holds the 4 from start-up.
    QCOMPARE(t.frm->CommNum, std::int16_t{4});
}

void TestWindow::combo1SelectionRunsTheHandler() {
    Window t;
    t.load();
    // load() changes the core only; the widgets below are right only after this refresh.
    t.refresh();
    QVERIFY(t.port.portOpen());
    QCOMPARE(t.w<QComboBox>("Combo1")->currentIndex(), 3);
    QCOMPARE(t.w<QComboBox>("Combo2")->currentText(), QStringLiteral("19200"));
    QCOMPARE(t.w<QComboBox>("Combo2")->currentIndex(), 1);

    // From code, through the gate: the port selection runs inside the selection.
    t.frm->PortOK = false;
    tq::EventGate::instance().dispatch([&] { t.frm->SelectCombo1(2); });
    QCOMPARE(t.port.commPort(), std::int16_t{3});
    QVERIFY(t.port.portOpen());
    QVERIFY(t.frm->PortOK);
    QCOMPARE(t.frm->CommNum, std::int16_t{3});
    // The Down key below moves on from the entry the widget shows, so the widget must first follow
    // the core to entry 2. Then Down gives entry 3, COM4.
    t.refresh();
    QCOMPARE(t.w<QComboBox>("Combo1")->currentIndex(), 2);
    QCOMPARE(t.w<QComboBox>("Combo1")->currentText(), QStringLiteral("COM3"));

    // The operator's pick (keyboard) runs it as well.
    auto* combo = t.w<QComboBox>("Combo1");
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(t.frm->Combo1.ListIndex, 3);
    QCOMPARE(t.port.commPort(), std::int16_t{4});
    QCOMPARE(t.frm->CommNum, std::int16_t{4});

    auto* rate = t.w<QComboBox>("Combo2");
    // From entry 1 (19200) one step down to entry 2 (38400).
    QTest::keyClick(rate, Qt::Key_Down);
    QCOMPARE(t.frm->Combo2.ListIndex, 2);
    QCOMPARE(t.frm->Combo2.Text, std::string("38400"));
}

void TestWindow::clickAndReplyReachTheWidgets() {
    Window t;
    t.load();
    QTest::mouseClick(t.w<QPushButton>("comDoOnce"), Qt::LeftButton);
    QCOMPARE(t.port.written.size(), std::size_t{1});
    t.refresh();
    // The request in Modbus RTU form: station 01, function 03, start address 00 00, one register
    // 00 01, then the CRC. The text ends with a space after the last byte, whereas txtState puts
    // the space in front.
    QCOMPARE(t.w<QLineEdit>("txtCommand")->text(), QStringLiteral("01 03 00 00 00 01 84 0A "));
    QCOMPARE(t.win->frontImage(), tq::StatusImage::ImgYellow);
    // The value turns red with the request and black again once the reply has been read.
    QCOMPARE(textColor(t.w<QWidget>("txtValue_0")), QColor(Qt::red));

    // The reply arrives as a serial event through the gate.
    tq::EventGate::instance().dispatch([&] {
        // The reply holds station, function, the byte count 02, the data 09 C4 and the CRC. 0x09C4
        // is 2500, in hundredths of a degree, shown as 25.00.
        t.port.feed({0x01, 0x03, 0x02, 0x09, 0xC4, 0xBF, 0x87});
    });
    t.refresh();
    QCOMPARE(t.w<QPlainTextEdit>("txtState")->toPlainText(),
             QStringLiteral(" 01 03 02 09 C4 BF 87"));
    QCOMPARE(t.w<QLineEdit>("txtValue_0")->text(), QStringLiteral("25.00"));
    QCOMPARE(textColor(t.w<QWidget>("txtValue_0")), QColor(Qt::black));
    // The label reads 1 after a single reply, one that was decoded to a value.
    QCOMPARE(t.w<QLabel>("lblErrCounter")->text(), QStringLiteral("1"));
    QCOMPARE(t.win->frontImage(), tq::StatusImage::imgConnected);
    // The boxes below the panel's edge follow a little later, without another event.
    QTRY_COMPARE_WITH_TIMEOUT(textColor(t.w<QWidget>("txtValue_1")), QColor(Qt::red), 5000);
    // Needs no wait of its own: once box 1 has its colour, box 23 must have it too.
    QCOMPARE(textColor(t.w<QWidget>("txtValue_23")), QColor(Qt::red));
}

void TestWindow::timerFollowsTheCoreAndTicksCoalesce() {
    Window t;
    t.load();
    QTimer* timer2 = t.win->timer("Timer2");
    QVERIFY(timer2 && t.win->timer("Timer3") && t.win->timer("Timer6"));
    QVERIFY(!timer2->isActive());

    auto* interval = t.w<QLineEdit>("txtTimerSet");
    interval->selectAll();
    QTest::keyClicks(interval, "50");
    QTest::mouseClick(t.w<QPushButton>("cmdOneM"), Qt::LeftButton);
    QVERIFY(timer2->isActive());
    // The typed interval, in milliseconds, is used when polling starts. Timer state is read
    // directly after the click, without a refresh.
    QCOMPARE(timer2->interval(), 50);

    // Ticks that come while a handler runs (here: one that waits for three ticks) wait, and
    // only one of them; it runs once the handler has ended.
    auto& gate = tq::EventGate::instance();
    const std::string before = t.frm->lblCounter.Caption;
    int ticks = 0;
    // A second slot on the same signal counts the raw ticks, past the gate, so the test knows how
    // many came while the handler was busy. It refers to ticks, a local that dies before the
    // window and its timer, so it is disconnected below.
    const auto c = connect(timer2, &QTimer::timeout, [&] { ++ticks; });
    std::size_t waitingAtEnd = 0;
    gate.dispatch([&] {
        // The wait runs the event loop inside the handler, so the timer goes on firing while the
        // gate is busy. Three ticks at 50 ms take about 150 ms.
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 10000);
        waitingAtEnd = gate.waiting();
        QCOMPARE(t.frm->lblCounter.Caption, before);
    });
    disconnect(c);
    // Three or more ticks came and one is waiting. If they were queued one by one, a slow handler
    // would be followed by a burst of polls.
    QCOMPARE(waitingAtEnd, std::size_t{1});
    // The waiting tick has run by the time dispatch() returns, so the counter is exactly one
    // higher; no events were processed in between.
    QCOMPARE(std::stoi(t.frm->lblCounter.Caption), std::stoi(before) + 1);

    // Ticks on their own keep polling.
    QTRY_VERIFY_WITH_TIMEOUT(std::stoi(t.frm->lblCounter.Caption) >= std::stoi(before) + 3, 10000);
    QVERIFY(t.port.written.size() >= 2);

    QTest::mouseClick(t.w<QPushButton>("cmdStopOnce"), Qt::LeftButton);
    QVERIFY(!timer2->isActive());
}

// A serial event that arrives while a box is open waits until the box has closed; the box
// opens on a window that shows what the handler has done so far.
void TestWindow::serialEventWaitsForTheOpenBox() {
    Window t(true);
    t.load();
    QVERIFY(t.port.portOpen());
    auto& gate = tq::EventGate::instance();
    const std::int32_t errors = t.frm->ErrNum;
    bool seenOpen = false;
    // Has to be set up before the handler below, because Msg() does not return until the box is
    // closed.
    onNextModal([&](QWidget* m) {
        auto* box = qobject_cast<QMessageBox*>(m);
        QVERIFY(box);
        seenOpen = true;
        // The text was set in the core a moment earlier and no refresh has come since; it is in
        // the widget only because beforeShow runs sync().
        QCOMPARE(t.w<QLineEdit>("txtCommand")->text(), QStringLiteral("shown first"));
        // The outer handler is still running, so this call only queues its function and returns.
        // The function runs after this lambda has ended and may refer only to things that live
        // longer, here t.
        gate.dispatch([&] { t.port.feed({0x01, 0x02}); });
        QCOMPARE(gate.waiting(), std::size_t{1});
        QCOMPARE(t.frm->ErrNum, errors);
        QVERIFY(t.frm->txtState.Text.empty());
        box->button(QMessageBox::Ok)->click();
    });
    gate.dispatch([&] {
        t.frm->txtCommand.Text = "shown first";
        t.frm->Msg(tq::Reason::PortNotSelected);
        // Msg() has returned, so the box is closed, yet the queued event must still wait: the
        // handler has to end first.
        QCOMPARE(t.frm->ErrNum, errors);  // still inside the handler
    });
    QVERIFY(seenOpen);
    // On the way out of the outer dispatch() the waiting event has run, so its effect is in the
    // core already; the widgets still need the refresh.
    QCOMPARE(t.frm->ErrNum, errors + 1);
    t.refresh();
    QCOMPARE(t.w<QPlainTextEdit>("txtState")->toPlainText(), QStringLiteral(" 01 02"));
}

void TestWindow::messageBoxes_data() {
    // The enums travel as int, so that they need no registration as Qt meta types. An empty title
    // stands for a request without one, which must show the application title TQ4710K.
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("pressOk");
    QTest::addColumn<int>("qtIcon");
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<int>("result");
    const int ok = int(tq::MsgButtons::Ok), okCancel = int(tq::MsgButtons::OkCancel);
    QTest::newRow("plain OK, application title")
        << ok << int(tq::MsgIcon::None) << QString() << true << int(QMessageBox::NoIcon)
        << QStringLiteral("TQ4710K") << int(tq::MsgResult::Ok);
    QTest::newRow("warning with own title")
        << ok << int(tq::MsgIcon::Exclamation) << QString::fromUtf8("系统信息") << true
        << int(QMessageBox::Warning) << QString::fromUtf8("系统信息") << int(tq::MsgResult::Ok);
    // With pressOk false the test closes the box by the Escape key, which Qt maps to the Cancel
    // button.
    QTest::newRow("OK and Cancel, cancelled")
        << okCancel << int(tq::MsgIcon::Question) << QString::fromUtf8("Orvane提示") << false
        << int(QMessageBox::Question) << QString::fromUtf8("Orvane提示")
        << int(tq::MsgResult::Cancel);
    QTest::newRow("OK and Cancel, confirmed")
        << okCancel << int(tq::MsgIcon::Critical) << QString() << true << int(QMessageBox::Critical)
        << QStringLiteral("TQ4710K") << int(tq::MsgResult::Ok);
}

void TestWindow::messageBoxes() {
    QFETCH(int, buttons);
    QFETCH(int, icon);
    QFETCH(QString, title);
    QFETCH(bool, pressOk);
    QFETCH(int, qtIcon);
    QFETCH(QString, shownTitle);
    QFETCH(int, result);
    QWidget parent;
    tq::QtDialogs dialogs(&parent);
    int synced = 0;
    // Counts the calls, so that the check inside the box can tell that the hook ran once, and
    // before the box was shown.
    dialogs.beforeShow = [&] { ++synced; };
    const QString text = QString::fromUtf8("你输入的数据长度格式有误,正确的值应该为1-24!");
    bool checked = false;
    onNextModal([&](QWidget* m) {
        auto* box = qobject_cast<QMessageBox*>(m);
        QVERIFY(box);
        QCOMPARE(box->text(), text);
        QCOMPARE(box->windowTitle(), shownTitle);
        QCOMPARE(int(box->icon()), qtIcon);
        QCOMPARE(box->buttons().size(), buttons == int(tq::MsgButtons::OkCancel) ? 2 : 1);
        QVERIFY(box->button(QMessageBox::Ok));
        QCOMPARE(synced, 1);
        checked = true;
        if (pressOk) {
            box->button(QMessageBox::Ok)->click();
        } else {
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    tq::MsgBoxRequest req{text.toStdString(), tq::MsgButtons(buttons), tq::MsgIcon(icon),
                          std::nullopt};
    // The title stays unset for an empty column instead of becoming an empty string; that is the
    // case that selects the application title.
    if (!title.isEmpty()) req.title = title.toStdString();
    // Blocks in the box's own event loop, where the timer of onNextModal finds the box and answers
    // it.
    QCOMPARE(int(dialogs.msgBox(req)), result);
    // A check that fails inside the lambda ends only the lambda. This line makes sure that it ran
    // through to the end.
    QVERIFY(checked);
}

void TestWindow::fileFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // The filter string is a list of label and pattern pairs split by "|". The first label already
    // ends in its pattern in ASCII brackets and is kept as it is. The second has full-width
    // brackets, which Qt does not read as a pattern, so " (*)" is added, with *.* turned into *.
    QTest::newRow("serial-number file")
        << QString::fromUtf8("序列号文件 (*.txt)|*.txt|所有文件（*）|*.*")
        << QStringList{QString::fromUtf8("序列号文件 (*.txt)"),
                       QString::fromUtf8("所有文件（*） (*)")};
    // Semicolons between patterns become spaces, the separator Qt uses.
    QTest::newRow("pattern list") << QStringLiteral("Logs|*.txt;*.log")
                                  << QStringList{QStringLiteral("Logs (*.txt *.log)")};
    // An empty filter still gives one entry that matches any file, not an empty list.
    QTest::newRow("empty") << QString() << QStringList{QStringLiteral("* (*)")};
}

void TestWindow::fileFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(tq::QtDialogs::nameFilters(filter.toStdString()), expected);
}

void TestWindow::openDialog() {
#ifdef _WIN32
    QSKIP("Windows shows its own file dialog, which is no QFileDialog widget to drive");
#endif
    tq::test::TempDir dir;
    const std::string file = dir.write("sn.txt", "1\r\n");
    QWidget parent;
    tq::QtDialogs dialogs(&parent);
    tq::FileDialogRequest req{dir.str(), 0x180C, "序列号文件 (*.txt)|*.txt|所有文件（*）|*.*",
                              "打开文件", true};
    onNextModal([&](QWidget* m) {
        auto* dlg = qobject_cast<QFileDialog*>(m);
        QVERIFY(dlg);
        QCOMPARE(dlg->windowTitle(), QString::fromUtf8("打开文件"));
        // Both sides are made canonical, since the temporary folder may be reached through a
        // symbolic link and the plain paths could then differ.
        QCOMPARE(QDir(dlg->directory()).canonicalPath(),
                 QDir(QString::fromStdString(dir.str())).canonicalPath());
        QCOMPARE(dlg->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dlg->acceptMode(), QFileDialog::AcceptOpen);
        dlg->selectFile(QString::fromStdString(file));
        // accept() is protected in QFileDialog, so it is called by name through the meta object.
        QMetaObject::invokeMethod(dlg, "accept");
    });
    const auto chosen = dialogs.showOpen(req);
    // The result is optional and must hold a name here; the checks below read it.
    QVERIFY(chosen);
    QCOMPARE(QFileInfo(QString::fromStdString(*chosen)).canonicalFilePath(),
             QFileInfo(QString::fromStdString(file)).canonicalFilePath());

    // Save: the replace prompt follows the flag; cancel gives no name.
    req.flags = tq::cdlOFNOverwritePrompt;
    onNextModal([&](QWidget* m) {
        auto* dlg = qobject_cast<QFileDialog*>(m);
        QVERIFY(dlg);
        QCOMPARE(dlg->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(!dlg->testOption(QFileDialog::DontConfirmOverwrite));
        dlg->reject();
    });
    // A rejected dialog gives an empty optional, so callers can tell a cancel from a name.
    QVERIFY(!dialogs.showSave(req));
}

// Supplies main() with a QApplication, which widgets need. The .moc file is included below because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
