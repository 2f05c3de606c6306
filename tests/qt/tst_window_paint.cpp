// The window's drawing shortcuts: text-box panels and scroll bars drawn from kept pictures
// look exactly as the style beneath draws them, in every state they pass through, and a
// frame repainted in parts looks as when it is painted whole.
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QtTest>
#include <memory>

#include "MainWindow.h"
#include "app/FrmMain.h"
#include "tests/support/FakeCommPort.h"
#include "tests/support/Harness.h"

namespace {

struct Window {
    Window() : frm(port, dialogs, dir.str()), win(frm) {}
    tq::test::TempDir dir;
    tq::test::FakeCommPort port;
    tq::test::ScriptedDialogs dialogs;
    tq::FrmMain frm;
    tq::MainWindow win;
};

QImage shot(QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QPalette withText(QPalette p, const QColor& c) {
    p.setColor(QPalette::Text, c);
    return p;
}

}  // namespace

class TestWindowPaint : public QObject {
    Q_OBJECT
  private slots:
    void panelsLookAsTheStyleDrawsThem();
    void scrollBarsLookAsTheStyleDrawsThem();
    void framesPaintedInPartsLookWhole();
    void replacedTextLooksAsSetPlainTextLeavesIt();
};

// A box of the window's style and one of the plain style go through the same states (the
// temperature box turns red and black at every poll); after each step they look the same.
void TestWindowPaint::panelsLookAsTheStyleDrawsThem() {
    Window t;
    QStyle* windowStyle = t.win.findChild<QLineEdit*>(QStringLiteral("txtValue_0"))->style();
    QVERIFY(windowStyle != QApplication::style());
    QLineEdit kept, plain;
    kept.setStyle(windowStyle);
    for (QLineEdit* e : {&kept, &plain}) {
        e->resize(137, 37);
        e->setText(QStringLiteral("25.00"));
    }
    const QPalette base = plain.palette();
    const struct {
        const char* step;
        QColor text;
        bool enabled;
        bool readOnly;
    } steps[] = {{"black", Qt::black, true, false},       {"red", Qt::red, true, false},
                 {"black again", Qt::black, true, false}, {"disabled", Qt::red, false, false},
                 {"read-only", Qt::black, true, true},    {"red again", Qt::red, true, false}};
    for (const auto& s : steps) {
        for (QLineEdit* e : {&kept, &plain}) {
            e->setPalette(withText(base, s.text));
            e->setEnabled(s.enabled);
            e->setReadOnly(s.readOnly);
        }
        QVERIFY2(shot(kept) == shot(plain), s.step);
    }
    // Another size is another picture.
    kept.resize(73, 25);
    plain.resize(73, 25);
    QVERIFY(shot(kept) == shot(plain));
}

void TestWindowPaint::scrollBarsLookAsTheStyleDrawsThem() {
    Window t;
    auto* state = t.win.findChild<QPlainTextEdit*>(QStringLiteral("txtState"));
    QStyle* windowStyle = state->verticalScrollBar()->style();
    QVERIFY(windowStyle != QApplication::style());
    QScrollBar kept(Qt::Vertical), plain(Qt::Vertical);
    kept.setStyle(windowStyle);
    const struct {
        int max, page, value;
    } steps[] = {{0, 2, 0}, {1, 2, 1}, {0, 2, 0}, {10, 2, 5}, {10, 2, 10}, {10, 5, 0}, {1, 2, 1}};
    for (const auto& s : steps) {
        for (QScrollBar* b : {&kept, &plain}) {
            b->resize(14, 34);
            b->setRange(0, s.max);
            b->setPageStep(s.page);
            b->setValue(s.value);
        }
        QVERIFY2(shot(kept) == shot(plain),
                 qPrintable(QStringLiteral("max %1 value %2").arg(s.max).arg(s.value)));
    }
}

// Parts of each frame (inside, over the caption, across the line, a corner, small ones) are
// wiped and repainted: the result is the frame painted whole.
void TestWindowPaint::framesPaintedInPartsLookWhole() {
    Window t;
    t.win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.win));
    int checked = 0;
    for (QGroupBox* g : t.win.findChildren<QGroupBox*>()) {
        if (!g->isVisibleTo(&t.win) || g->title().isEmpty()) continue;
        const QImage whole =
            g->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QRect r = g->rect();
        QList<QRect> parts = {r.adjusted(10, 20, -10, -6), QRect(0, 0, r.width() / 2, 12),
                              QRect(0, r.height() / 2, 8, 8),
                              QRect(r.width() - 6, r.height() - 6, 6, 6)};
        // Small parts all along the caption's band and just below it (where the boxes in
        // front of a frame repaint at every poll): the ones that just touch its ends.
        for (int y = 0; y < 24; y += 2) {
            for (int x = 0; x < r.width(); x += 3) parts.append(QRect(x, y, 2, 2));
        }
        for (const QRect& part : parts) {
            QImage img = whole;
            {
                QPainter p(&img);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.fillRect(part, Qt::transparent);
            }
            g->render(&img, part.topLeft(), QRegion(part),
                      QWidget::DrawWindowBackground | QWidget::DrawChildren);
            QVERIFY2(img == whole, qPrintable(g->objectName() + QStringLiteral(" %1,%2 %3x%4")
                                                                    .arg(part.x())
                                                                    .arg(part.y())
                                                                    .arg(part.width())
                                                                    .arg(part.height())));
        }
        ++checked;
    }
    QVERIFY(checked >= 5);
}

// The reply box gets a new text at every poll, not through setPlainText: it must look and
// behave as setPlainText leaves it (same picture, the cursor at the start, the start in sight,
// nothing to undo), also after the operator scrolled down or typed into it.
void TestWindowPaint::replacedTextLooksAsSetPlainTextLeavesIt() {
    Window t;
    t.win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.win));
    auto* box = t.win.findChild<QPlainTextEdit*>(QStringLiteral("txtState"));
    std::string longText;
    for (int i = 0; i < 200; ++i) longText += " " + std::to_string(i % 100);
    const struct {
        std::string before, after;
    } steps[] = {{" 01 03 02 09 C4 BF 87", " 01 03 02 09 C5 7E 47"},
                 {" 01 03", longText},
                 {longText, " 01 83 02 C0 F1"},
                 {"line 1\r\nline 2", "other 1\r\nother 2\r\nother 3"},
                 {"x", ""}};
    for (const auto& s : steps) {
        t.frm.txtState.Text = s.before;
        t.win.sync();
        box->moveCursor(QTextCursor::End);  // the operator reads the end, and types
        QTest::keyClicks(box, "7");
        t.frm.txtState.Text = s.after;
        t.win.sync();
        const QImage replaced = shot(*box);
        QCOMPARE(box->textCursor().position(), 0);
        QVERIFY(!box->document()->isUndoAvailable());
        QCOMPARE(box->verticalScrollBar()->value(), 0);
        box->setPlainText(box->toPlainText());
        QVERIFY2(replaced == shot(*box), s.after.c_str());
    }
}

QTEST_MAIN(TestWindowPaint)
#include "tst_window_paint.moc"
