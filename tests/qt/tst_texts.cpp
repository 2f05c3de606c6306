// A translation reaches every text of the window: with a translator that marks every text Qt
// asks it for and a catalogue of the core's texts that marks each of its own, no Chinese text
// shows outside a mark in any view, menu or dialog. A text that bypasses both (a literal put
// together in code, a text of the core outside its catalogue) shows unmarked. With the English
// translation in use, the same walk finds no Chinese text at all.
#include <QAbstractButton>
#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTranslator>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "BusWindow.h"
#include "EventGate.h"
#include "JournalModel.h"
#include "JournalWindow.h"
#include "Language.h"
#include "MainWindow.h"
#include "PortMapDialog.h"
#include "ProductionViews.h"
#include "RecordsDialog.h"
#include "ScanDialog.h"
#include "TrafficViews.h"
#include "app/FrmMain.h"
#include "link/Crc.h"
#include "link/Texts.h"
#include "tests/support/FakeCommPort.h"
#include "tests/support/Harness.h"

using tq::View;

namespace {

const QString kOpen = QStringLiteral("⟦");
const QString kClose = QStringLiteral("⟧");

bool IsChinese(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x303F) || (u >= 0x4E00 && u <= 0x9FFF) ||
           (u >= 0xFF00 && u <= 0xFFEF);
}

bool HasChinese(const QString& s) {
    for (QChar c : s)
        if (IsChinese(c)) return true;
    return false;
}

// Each text of Qt's with a Chinese character comes back marked.
class MarkingTranslator : public QTranslator {
  public:
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* source, const char*, int) const override {
        const QString s = QString::fromUtf8(source);
        return HasChinese(s) ? kOpen + s + kClose : QString();
    }
};

// The core's catalogue with each Chinese text marked.
struct MarkedCatalogue {
    MarkedCatalogue() {
        for (const tq::TextRow& row : tq::DefaultCatalogue()) {
            const QString s = QString::fromUtf8(row.text);
            texts.push_back(HasChinese(s) ? (kOpen + s + kClose).toStdString() : row.text);
        }
        std::size_t i = 0;
        for (const tq::TextRow& row : tq::DefaultCatalogue()) {
            rows.push_back({row.id, texts[i++].c_str()});
        }
        tq::UseCatalogue(rows);
    }
    ~MarkedCatalogue() { tq::UseCatalogue({}); }
    std::vector<std::string> texts;
    std::vector<tq::TextRow> rows;
};

// The Chinese characters of a text outside the marks.
bool Unmarked(const QString& text) {
    int depth = 0;
    for (QChar c : text) {
        if (c == kOpen[0]) {
            ++depth;
        } else if (c == kClose[0]) {
            depth = std::max(0, depth - 1);
        } else if (depth == 0 && IsChinese(c)) {
            return true;
        }
    }
    return false;
}

QString NameOf(const QObject* o) {
    return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                     : o->objectName();
}

// Every text a widget and its children show the operator: titles, captions, tool tips, place
// holders, the items of lists and tables with their headers, menus, the chart's axes.
class Texts {
  public:
    void add(const QObject* where, const QString& what, const QString& text) {
        if (Unmarked(text))
            found_ << QStringLiteral("%1 %2: \"%3\"").arg(NameOf(where), what, text);
    }
    void actions(const QWidget* w) {
        // The languages of 视图 → 语言 / Language are named in their own.
        if (w->objectName() == QStringLiteral("menuLanguage")) return;
        for (const QAction* a : w->actions()) {
            add(w, QStringLiteral("action"), a->text());
            add(w, QStringLiteral("action tip"), a->toolTip());
            if (a->menu()) {
                add(a->menu(), QStringLiteral("menu"), a->menu()->title());
                actions(a->menu());
            }
        }
    }
    void model(const QObject* where, const QAbstractItemModel* m) {
        if (!m) return;
        for (int c = 0; c < m->columnCount(); ++c) {
            add(where, QStringLiteral("header"), m->headerData(c, Qt::Horizontal).toString());
        }
        for (int r = 0; r < m->rowCount(); ++r) {
            for (int c = 0; c < m->columnCount(); ++c) {
                add(where, QStringLiteral("cell"), m->index(r, c).data().toString());
                add(where, QStringLiteral("cell tip"),
                    m->index(r, c).data(Qt::ToolTipRole).toString());
            }
        }
    }
    void widget(QWidget* top) {
        QList<QWidget*> all = top->findChildren<QWidget*>();
        all.prepend(top);
        for (QWidget* w : all) {
            add(w, QStringLiteral("title"), w->windowTitle());
            add(w, QStringLiteral("tool tip"), w->toolTip());
            add(w, QStringLiteral("status tip"), w->statusTip());
            actions(w);
            if (auto* l = qobject_cast<QLabel*>(w)) add(w, QStringLiteral("text"), l->text());
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                add(w, QStringLiteral("text"), b->text());
            if (auto* g = qobject_cast<QGroupBox*>(w)) add(w, QStringLiteral("title"), g->title());
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                add(w, QStringLiteral("text"), e->text());
                add(w, QStringLiteral("place holder"), e->placeholderText());
            }
            if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
                add(w, QStringLiteral("text"), e->toPlainText());
                add(w, QStringLiteral("place holder"), e->placeholderText());
            }
            if (auto* c = qobject_cast<QComboBox*>(w)) {
                for (int i = 0; i < c->count(); ++i) add(w, QStringLiteral("item"), c->itemText(i));
            }
            if (auto* s = qobject_cast<QSpinBox*>(w)) {
                add(w, QStringLiteral("suffix"), s->suffix());
                add(w, QStringLiteral("prefix"), s->prefix());
            }
            if (auto* v = qobject_cast<QTableView*>(w)) model(w, v->model());
            if (auto* m = qobject_cast<QMessageBox*>(w)) add(w, QStringLiteral("text"), m->text());
            if (auto* d = qobject_cast<QInputDialog*>(w))
                add(w, QStringLiteral("label"), d->labelText());
            if (auto* v = qobject_cast<QChartView*>(w); v && v->chart()) {
                add(w, QStringLiteral("chart title"), v->chart()->title());
                for (const QAbstractAxis* axis : v->chart()->axes())
                    add(w, QStringLiteral("axis"), axis->titleText());
            }
        }
    }
    const QStringList& found() const { return found_; }

  private:
    QStringList found_;
};

struct Window {
    Window() {
        dir.write("comm.set", "4,19200\r\n");
        frm = std::make_unique<tq::FrmMain>(port, dialogs, dir.str());
        win = std::make_unique<tq::MainWindow>(*frm);
        tq::EventGate::instance().dispatch([this] { frm->Form_Load(); });
    }
    tq::test::TempDir dir;
    tq::test::FakeCommPort port;
    tq::test::ScriptedDialogs dialogs;
    std::unique_ptr<tq::FrmMain> frm;
    std::unique_ptr<tq::MainWindow> win;
};

}  // namespace

class TestTexts : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        QVERIFY(QCoreApplication::installTranslator(&translator_));
        catalogue_ = std::make_unique<MarkedCatalogue>();
    }
    void cleanup() {
        QCoreApplication::removeTranslator(&translator_);
        catalogue_.reset();
    }
    void everyViewMenuAndDialogIsTranslated();
    void everyViewMenuAndDialogSpeaksEnglish();
    void qtsOwnButtonsSpeakTheWindowsLanguage();
    void theCheckFindsAnUntranslatedText();

  private:
    MarkingTranslator translator_;
    std::unique_ptr<MarkedCatalogue> catalogue_;
};

namespace {

// The texts of every view, menu and dialog (the bus view and its alarm list too), with a poll's
// journal rows, an imported file's lines in 命令结果 and a box of the core.
void WalkEveryView(Window& t, Texts& texts) {
    t.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.win.get()));
    for (View v : {View::Standard, View::Extended, View::Overview, View::Chart}) {
        t.win->setView(v);
        t.win->sync();
        texts.widget(t.win.get());
    }
    // A poll and its reply for the journal's rows (the command's label is the core's).
    tq::EventGate::instance().dispatch([&] { t.frm->comDoOnce_Click(); });
    tq::EventGate::instance().dispatch([&] {
        t.port.feed(tq::WithCrc({0x01, 0x03, 0x02, 0x09, 0xC4}));
    });
    // Lines of TXTSN (an imported file) and a box of the core.
    t.dialogs.openNames.push_back(t.dir.write("sn.txt", "1\r\n\"28 01 4B 1D 00 00 80 7A\"\r\n"));
    tq::EventGate::instance().dispatch([&] {
        t.frm->cmdOpenFile_Click();
        t.frm->txtStationID.Text = "x";
        t.frm->comDoOnce_Click();
    });
    QVERIFY(t.frm->TXTSN.Text.find("28 01") != std::string::npos);
    QCOMPARE(t.dialogs.boxes.size(), 1u);
    t.win->setView(View::Extended);
    t.win->sync();
    texts.widget(t.win.get());
    for (const auto& box : t.dialogs.boxes)
        texts.add(t.win.get(), QStringLiteral("box"), QString::fromStdString(box.text));

    t.win->traffic()->journalAction()->trigger();
    tq::JournalWindow* journal = t.win->traffic()->journalWindow();
    QTRY_VERIFY_WITH_TIMEOUT(journal->model()->rowCount() >= 2, 20000);
    texts.widget(journal);
    t.win->scanAction()->trigger();
    texts.widget(t.win->scanDialog());
    t.win->scanDialog()->close();
    t.win->production()->openRecords();
    texts.widget(t.win->production()->dialog());
    t.win->traffic()->rollSizeAction()->trigger();
    QVERIFY(t.win->traffic()->rollSizeDialog());
    texts.widget(t.win->traffic()->rollSizeDialog());
    tq::PortMapDialog map(t.dir.str(), tq::PortMap{}, nullptr, [] {
        tq::PortInfo p;
        p.device = "/dev/ttyUSB0";
        return std::vector<tq::PortInfo>{p};
    });
    texts.widget(&map);
    t.win->busAction()->trigger();
    tq::BusWindow* bus = t.win->busWindow();
    texts.widget(bus);
    texts.widget(bus->alarmWindow());
    const std::unique_ptr<QMessageBox> about = t.win->makeAboutBox();
    texts.widget(about.get());
}

}  // namespace

void TestTexts::everyViewMenuAndDialogIsTranslated() {
    Window t;
    QCOMPARE(t.win->windowTitle(),
             kOpen + QStringLiteral("TQ4710K MODBUS温度采集模块工具软件V14.11.10") + kClose);
    Texts texts;
    WalkEveryView(t, texts);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(texts.found().isEmpty(), qPrintable(texts.found().join(QLatin1Char('\n'))));
}

// With English in use no Chinese text is left anywhere; back in Chinese the caption is the
// window's own again.
void TestTexts::everyViewMenuAndDialogSpeaksEnglish() {
    QCoreApplication::removeTranslator(&translator_);
    catalogue_.reset();
    QVERIFY(tq::UseLanguage(tq::Language::English));
    {
        Window t;
        QCOMPARE(t.win->windowTitle(),
                 QStringLiteral("TQ4710K MODBUS Temperature Acquisition Module Tool V14.11.10"));
        Texts texts;
        WalkEveryView(t, texts);
        tq::UseLanguage(tq::Language::Chinese);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(texts.found().isEmpty(), qPrintable(texts.found().join(QLatin1Char('\n'))));
    }
    Window t;
    QCOMPARE(t.win->windowTitle(), QStringLiteral("TQ4710K MODBUS温度采集模块工具软件V14.11.10"));
}

// Qt's own texts (a box's standard buttons, a line edit's context menu) follow the language:
// Chinese from Qt's translations, English without them.
void TestTexts::qtsOwnButtonsSpeakTheWindowsLanguage() {
    QCoreApplication::removeTranslator(&translator_);
    catalogue_.reset();
    const auto buttons = [] {
        QMessageBox box(QMessageBox::Information, QString(), QString(),
                        QMessageBox::Ok | QMessageBox::Cancel);
        return QStringList{box.button(QMessageBox::Ok)->text(),
                           box.button(QMessageBox::Cancel)->text()};
    };
    QVERIFY(tq::UseLanguage(tq::Language::Chinese));
    if (QLibraryInfo::path(QLibraryInfo::TranslationsPath).isEmpty() ||
        !QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                       QStringLiteral("/qtbase_zh_CN.qm"))) {
        QSKIP("Qt's translations are not installed (qt6-translations-l10n)");
    }
    QCOMPARE(buttons(), (QStringList{QStringLiteral("确定"), QStringLiteral("取消")}));
    QVERIFY(tq::UseLanguage(tq::Language::English));
    QCOMPARE(buttons(), (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
    tq::UseLanguage(tq::Language::Chinese);
}

// A text put together in code, and one of the core outside its catalogue, are found.
void TestTexts::theCheckFindsAnUntranslatedText() {
    QWidget top;
    auto* marked = new QLabel(QObject::tr("传感器编号"), &top);
    auto* joined = new QLabel(QObject::tr("端口") + QStringLiteral(" 已打开"), &top);
    auto* core = new QLabel(
        QString::fromUtf8(tq::TextOf(tq::TextId::LineFound)) + QStringLiteral("设备"), &top);
    marked->setObjectName(QStringLiteral("marked"));
    joined->setObjectName(QStringLiteral("joined"));
    core->setObjectName(QStringLiteral("core"));
    Texts texts;
    texts.widget(&top);
    QCOMPARE(texts.found().size(), 2);
    QVERIFY(texts.found()[0].startsWith(QStringLiteral("joined")));
    QVERIFY(texts.found()[1].startsWith(QStringLiteral("core")));
}

QTEST_MAIN(TestTexts)
#include "tst_texts.moc"
