// The window's own cut of Noto Sans CJK SC draws every text of the window with the same pixels
// as the whole font: the glyphs, their advances, the kerning between them and the line's
// metrics; a character it lacks comes from the whole font. Skipped where the build made no cut
// or the system has no Noto Sans CJK SC.
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

#include "MainWindow.h"
#include "link/Texts.h"

namespace {

constexpr const char* kWhole = "Noto Sans CJK SC";

// A text drawn black on white in a font, as the window's boxes draw (antialiased, at a
// fractional start so that sub-pixel placement shows too).
QImage Drawn(const QString& text, const QFont& font) {
    const QFontMetricsF m(font);
    const QSize size(static_cast<int>(m.horizontalAdvance(text)) + 8,
                     static_cast<int>(m.height()) + 4);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPointF(2.25, 2 + m.ascent()), text);
    return image;
}

QFont InFamily(const QString& family, double points) {
    QFont f(family);
    f.setPointSizeF(points);
    return f;
}

// Every text of the window: its form file's strings, the catalogue's texts (the "{}" filled
// with digits) and replies as the reply box shows them.
QStringList WindowTexts() {
    QStringList texts;
    QFile ui(QStringLiteral(TQ_SOURCE_DIR "/src/qt/MainWindow.ui"));
    if (ui.open(QIODevice::ReadOnly)) {
        QXmlStreamReader xml(&ui);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"string") {
                const QString t = xml.readElementText();
                if (!t.trimmed().isEmpty()) texts << t;
            }
        }
    }
    for (const tq::TextRow& row : tq::DefaultCatalogue()) {
        for (const QString& line : QString::fromUtf8(row.text).split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty())
                texts << QString(line).replace(QStringLiteral("{}"), QStringLiteral("17"));
        }
    }
    texts << QStringLiteral("02 03 30 01 0A 01 0B 01 0C FF FF 01 0E 01 0F 01 10 01 11 01 12 7E 4D ")
          << QStringLiteral("01 46 0B 02 55 AA 31 C2 ") << QStringLiteral("-12.5")
          << QStringLiteral("℃")
          << QStringLiteral("ABCDEFabcdef0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    return texts;
}

}  // namespace

class TestFont : public QObject {
    Q_OBJECT
  private:
    QString own_;

  private slots:
    void initTestCase() {
        if (!QFontDatabase::families().contains(QString::fromUtf8(kWhole)))
            QSKIP("no Noto Sans CJK SC on this system");
        own_ = tq::MainWindow::ownFontFamily();
        if (own_.isEmpty()) QSKIP("this build has no cut of the font");
    }

    void theWindowTakesTheCut() {
        QCOMPARE(tq::MainWindow::songFamily(), own_);
        QVERIFY(own_ != QString::fromUtf8(kWhole));
    }

    // The form's sizes: 9 points for the boxes and captions, 15.75 and 21.75 for the first
    // sensor's unit and value.
    void everyTextDrawsAsInTheWholeFont_data() {
        QTest::addColumn<double>("points");
        QTest::newRow("9 pt") << 9.0;
        QTest::newRow("15.75 pt") << 15.75;
        QTest::newRow("21.75 pt") << 21.75;
    }
    void everyTextDrawsAsInTheWholeFont() {
        QFETCH(double, points);
        const QFont cut = InFamily(own_, points);
        const QFont whole = InFamily(QString::fromUtf8(kWhole), points);
        const QFontMetricsF a(cut), b(whole);
        QCOMPARE(a.ascent(), b.ascent());
        QCOMPARE(a.descent(), b.descent());
        QCOMPARE(a.leading(), b.leading());
        const QStringList texts = WindowTexts();
        QVERIFY(texts.size() > 150);
        int differ = 0;
        QString first;
        for (const QString& t : texts) {
            if (a.horizontalAdvance(t) != b.horizontalAdvance(t) ||
                Drawn(t, cut) != Drawn(t, whole)) {
                if (differ++ == 0) first = t;
            }
        }
        QVERIFY2(differ == 0,
                 qPrintable(QStringLiteral("%1 of %2 texts draw otherwise, the first: %3")
                                .arg(differ)
                                .arg(texts.size())
                                .arg(first)));
    }

    // Characters the window's texts never hold (a name typed for a sensor, a path) come from
    // the whole font, alone and between characters of the cut.
    void aCharacterTheCutLacksComesFromTheWholeFont() {
        const QString lacking = QStringLiteral("龘鑫");
        QVERIFY(!QRawFont::fromFont(InFamily(own_, 9)).supportsCharacter(lacking.at(0)));
        for (const QString& t : {lacking, QStringLiteral("温度龘 3#"), QStringLiteral("鑫")}) {
            QCOMPARE(Drawn(t, InFamily(own_, 9)), Drawn(t, InFamily(QString::fromUtf8(kWhole), 9)));
        }
    }
};

QTEST_MAIN(TestFont)
#include "tst_font.moc"
