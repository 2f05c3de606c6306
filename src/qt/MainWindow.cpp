#include "MainWindow.h"

#include <QActionGroup>
#include <QFontDatabase>
#include <QGroupBox>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QResource>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Binder.h"
#include "BusWindow.h"
#include "EventGate.h"
#include "ExtendedView.h"
#include "FastRun.h"
#include "FrameStyle.h"
#include "OverviewPanel.h"
#include "ProductionViews.h"
#include "RefreshClock.h"
#include "ScanDialog.h"
#include "TrafficViews.h"
#include "TrendChart.h"
#include "app/CommSet.h"
#include "install/Version.h"
#include "link/AtomicFile.h"
#include "link/Numeric.h"
#include "link/Utf8Path.h"
#include "ui_MainWindow.h"

// The pictures live in a static library: register them before the first window is built.
static void initWindowResources() {
    Q_INIT_RESOURCE(resources);
}

namespace tq {

namespace {

constexpr const char* kSong = "宋体";  // untranslated: the font's family name
constexpr const char* kNotoSc = "Noto Sans CJK SC";
constexpr double kLayoutDpi = 96.0;

// The pictures of the window are PNGs: read them as such. A reader left to find the format
// by itself asks every image plugin first, which loads them all at start-up.
QPixmap loadPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

}  // namespace

QString MainWindow::ownFontFamily() {
#ifdef TQ_HAVE_OWN_FONT
    static const QString family = [] {
        // Built in uncompressed, so the font database reads the program's own pages in place.
        const QResource font(QStringLiteral(":/fonts/tq4710k-cjk.otf"));
        if (!font.isValid() || font.compressionAlgorithm() != QResource::NoCompression)
            return QString();
        const int id = QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
            reinterpret_cast<const char*>(font.data()), static_cast<qsizetype>(font.size())));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) return QString();
        // A character the cut lacks is drawn from the whole font.
        QFont::insertSubstitution(families.front(), QString::fromUtf8(kNotoSc));
        return families.front();
    }();
    return family;
#else
    return QString();
#endif
}

QString MainWindow::songFamily() {
    static const QString family = [] {
        const QStringList have = QFontDatabase::families();
        // 宋体 where the system has it; otherwise a font that carries Chinese, so that no
        // text of the window shows as boxes. For Noto Sans CJK SC, the program's own cut of
        // it (the same glyphs) where the build made one.
        for (const char* name : {kSong, "SimSun", "NSimSun", kNotoSc, "Noto Serif CJK SC",
                                 "WenQuanYi Zen Hei", "Droid Sans Fallback"}) {
            const QString n = QString::fromUtf8(name);
            if (!have.contains(n)) continue;
            if (n == QString::fromUtf8(kNotoSc)) {
                const QString own = ownFontFamily();
                if (!own.isEmpty()) return own;
            }
            return n;
        }
        const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        return chinese.isEmpty() ? QString::fromUtf8(kSong) : chinese.front();
    }();
    return family;
}

MainWindow::MainWindow(FrmMain& frm, QWidget* parent)
    : MainWindow(frm, EventGate::instance(), parent) {}

MainWindow::MainWindow(FrmMain& frm, EventGate& gate, QWidget* parent)
    : QWidget(parent), frm_(frm), gate_(gate), ui_(std::make_unique<Ui::frmMain>()) {
    initWindowResources();
    useSongFamily();
    setObjectName(QStringLiteral("tq4710k"));
    form_ = new QWidget(this);
    ui_->setupUi(form_);
    setFont(form_->font());
    setWindowTitle(QString::fromUtf8(TextOf(TextId::WindowCaption)));
    setWindowIcon(QIcon(loadPng(QStringLiteral(":/images/icon.png"))));
    ui_->imgNotConnected->setPixmap(loadPng(QStringLiteral(":/images/imgNotConnected.png")));
    ui_->ImgYellow->setPixmap(loadPng(QStringLiteral(":/images/ImgYellow.png")));
    ui_->imgConnected->setPixmap(loadPng(QStringLiteral(":/images/imgConnected.png")));
    // No maximize button; the window can still be resized (the device-address frame lies
    // below the initial lower edge).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QStyle* frames = InstallFrameStyle(*form_);
    applyFonts();
    scaleToScreen();
    fitTexts();
    drawLine();
    formSize_ = form_->size();
    sensorAreaAt_ = ui_->fraSensorArea->geometry();
    binder_ = new Binder(frm_, *ui_, *form_, gate_);
    // The ticks of the window's timers are dropped when their turn comes while the module scan
    // has the port, and while the hold of the port watch says so.
    binder_->holdTicks = [this] {
        return (scanDialog_ && scanDialog_->running()) || (fastRun_ && fastRun_->running()) ||
               (busWindow_ && busWindow_->running()) || (holdTicks_ && holdTicks_());
    };

    buildMenu();
    // tq4710k.ini, read once: the view that restoreView shows and the recording's part size.
    const ViewSettings stored = ReadViewSettings(settingsPath());
    storedView_ = stored.view;
    rememberAction_->setChecked(stored.rememberFields);
    languageAction(stored.language)->setChecked(true);
    keptFields_ = stored.fields;
    // Every edit of a kept box is saved at once, so that a window that is killed keeps it.
    for (QLineEdit* w : {ui_->txtStationID, ui_->txtFunID, ui_->txtStartID, ui_->txtDataLength,
                         ui_->txtTimerSet}) {
        connect(w, &QLineEdit::textEdited, this, [this] { keepFields(); });
    }
    traffic_ = new TrafficViews(frm_, *this, *viewMenu_, stored.recordRollBytes);
    connect(traffic_, &TrafficViews::recordBarChanged, this, [this] {
        const int bar = traffic_->recordBar()->sizeHint().height();
        resize(width(), height() + (traffic_->recordBar()->isHidden() ? -bar : bar));
        placeParts();
    });
    extended_ = new ExtendedView(frm_, *this);
    ApplyFrameStyle(frames, *extended_->textPanel());
    production_ = new ProductionViews(frm_, *this, *viewMenu_, gate_);
    fastRun_ = new FastRun(frm_, gate_, &production_->keeper(), this);
    production_->attachStatus(*extended_->statusBar());
    ApplyFrameStyle(frames, *production_->panel());
    overview_ = new OverviewPanel(frm_, *ui_->fraView);
    overview_->setGeometry(ui_->PictureShow->geometry());
    chart_ = new TrendChart(*this);
    chart_->hide();
    loadSensorFile();
    overview_->labelOf = [this](int position) { return sensorLabel(position); };
    overview_->held = [this] { return busWindow_ && busWindow_->running(); };
    chart_->labelOf = [this](int sensor) { return sensorLabel(sensor + 1); };

    // The menu bar stands above the form: the window grows by its height, so that the form
    // keeps its places and shows as much of itself as laid out.
    resize(formSize_.width(), formSize_.height() + menuBar_->sizeHint().height());
    placeParts();
    frame_ = std::make_unique<FrameScheduler>([this] { draw(); });
    gate_.afterEvent = [this] { followViews(); };
    sync();
}

void MainWindow::buildMenu() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("menuBar"));
    menuBar_->setFont(font());
    viewMenu_ = menuBar_->addMenu(tr("视图(&V)"));
    viewMenu_->setFont(font());
    auto* group = new QActionGroup(this);
    const struct {
        View view;
        const char* text;
        QKeySequence key;
    } views[] = {{View::Standard, QT_TR_NOOP("标准视图(&S)"), QKeySequence(Qt::CTRL | Qt::Key_1)},
                 {View::Extended, QT_TR_NOOP("扩展视图(&E)"), QKeySequence(Qt::CTRL | Qt::Key_2)},
                 {View::Overview, QT_TR_NOOP("温度总览(&O)"), QKeySequence(Qt::CTRL | Qt::Key_3)},
                 {View::Chart, QT_TR_NOOP("趋势图(&T)"), QKeySequence(Qt::CTRL | Qt::Key_4)}};
    for (const auto& v : views) {
        QAction* a = viewMenu_->addAction(tr(v.text));
        a->setCheckable(true);
        a->setShortcut(v.key);
        a->setChecked(v.view == View::Standard);
        group->addAction(a);
        const View view = v.view;
        connect(a, &QAction::triggered, this, [this, view] { chooseView(view); });
        viewActions_[static_cast<int>(v.view)] = a;
    }
    viewMenu_->addSeparator();
    busAction_ = viewMenu_->addAction(tr("总线(&B)…"));
    busAction_->setObjectName(QStringLiteral("actionBus"));
    connect(busAction_, &QAction::triggered, this, [this] {
        BusWindow* w = busWindow();
        w->show();
        w->raise();
        w->activateWindow();
    });
    rememberAction_ = viewMenu_->addAction(tr("记住查询设置"));
    rememberAction_->setObjectName(QStringLiteral("actionRememberFields"));
    rememberAction_->setCheckable(true);
    connect(rememberAction_, &QAction::triggered, this, [this](bool on) { setRememberFields(on); });
    QMenu* language = viewMenu_->addMenu(tr("语言 / Language"));
    language->setObjectName(QStringLiteral("menuLanguage"));
    language->setFont(font());
    auto* languages = new QActionGroup(this);
    // Each language by its own name.
    const struct {
        Language language;
        const char* name;
    } names[] = {{Language::Chinese, "中文"},  // untranslated: a language's own name
                 {Language::English, "English"}};
    for (const auto& n : names) {
        QAction* a = language->addAction(QString::fromUtf8(n.name));
        a->setCheckable(true);
        languages->addAction(a);
        const Language l = n.language;
        connect(a, &QAction::triggered, this, [this, l] { chooseLanguage(l); });
        languageActions_[static_cast<int>(l)] = a;
    }
    QMenu* tools = menuBar_->addMenu(tr("工具(&T)"));
    tools->setFont(font());
    scanAction_ = tools->addAction(tr("查找模块…"));
    scanAction_->setObjectName(QStringLiteral("actionScan"));
    connect(scanAction_, &QAction::triggered, this, [this] {
        if (!scanDialog_) {
            scanDialog_ = new ScanDialog(frm_, gate_, this);
            connect(scanDialog_, &ScanDialog::useOnBus, this,
                    [this](const std::vector<FoundModule>& found) {
                        std::vector<BusModule> modules;
                        for (const FoundModule& m : found)
                            modules.push_back({m.address, m.sensors.value_or(24)});
                        BusWindow* w = busWindow();
                        w->show();
                        w->raise();
                        w->useModules(modules);
                    });
        }
        scanDialog_->show();
        scanDialog_->raise();
        scanDialog_->activateWindow();
    });
    fastReadAction_ = tools->addAction(tr("快速读取"));
    fastReadAction_->setObjectName(QStringLiteral("actionFastRead"));
    fastReadAction_->setToolTip(
        tr("按线路速度读取全部序列号（与“读全部”相同的命令、校验和记录），结束时一个提示框列出失败"
           "的位置"));
    connect(fastReadAction_, &QAction::triggered, this, [this] { fastRun_->startReading(); });
    fastWriteAction_ = tools->addAction(tr("快速写入并校验"));
    fastWriteAction_->setObjectName(QStringLiteral("actionFastWrite"));
    fastWriteAction_->setToolTip(
        tr("按线路速度写入导入的全部序列号并读回校验（与“自动写入”和“写入后校验”相同的命令、校验和"
           "记录），结束时一个提示框列出失败的位置"));
    connect(fastWriteAction_, &QAction::triggered, this, [this] { fastRun_->startWriting(); });
    QMenu* help = menuBar_->addMenu(tr("帮助(&H)"));
    help->setFont(font());
    QAction* about = help->addAction(tr("关于(&A)"));
    about->setShortcut(QKeySequence(Qt::Key_F1));
    connect(about, &QAction::triggered, this, [this] {
        sync();
        makeAboutBox()->exec();
    });
}

BusWindow* MainWindow::busWindow() {
    if (!busWindow_) {
        busWindow_ = new BusWindow(frm_, gate_, this);
        // While the bus view polls, no click on the form sends on its port.
        // No other run may take the port meanwhile: the scan and the fast reading and writing.
        busWindow_->portTaken = [this] {
            return (scanDialog_ && scanDialog_->running()) || (fastRun_ && fastRun_->running());
        };
        connect(busWindow_, &BusWindow::runningChanged, this, [this](bool running) {
            form_->setEnabled(!running);
            for (QAction* a : {scanAction_, fastReadAction_, fastWriteAction_}) {
                if (a) a->setEnabled(!running);
            }
            if (running) loadSensorFile();
            followViews();
        });
    }
    return busWindow_;
}

void MainWindow::loadSensorFile() {
    sensorFile_ = {};
    const std::string path = Utf8OfPath(PathOfUtf8(frm_.AppDir) / "sensors.conf");
    std::error_code ec;
    if (!std::filesystem::exists(PathOfUtf8(path), ec)) return;
    std::string text, error;
    if (ReadFileLimited(path, 1 << 20, text, &error)) sensorFile_ = ParseSensorFile(text);
}

QString MainWindow::sensorLabel(int position) const {
    if (position < 1 || position > 24) return QString();
    const auto address = WholePartOf(frm_.txtStationID.Text);
    if (busWindow_ && busWindow_->watch() && address) {
        const Watch& w = *busWindow_->watch();
        for (std::size_t k = 0; k < w.moduleCount(); ++k) {
            if (w.address(k) != *address) continue;
            const auto& readings = w.readings(k);
            if (static_cast<std::size_t>(position) > readings.size()) break;
            const SensorReading& r = readings[static_cast<std::size_t>(position) - 1];
            if (r.serial) return r.setup ? QString::fromStdString(r.setup->label) : QString();
            break;
        }
    }
    if (sensorFile_.sensors.empty() || !frm_.SnRead[static_cast<std::size_t>(position)]) return {};
    const auto serial = ParseSerial(frm_.SensorSn[static_cast<std::size_t>(position)]);
    const SensorSetup* setup = serial ? sensorFile_.find(*serial) : nullptr;
    return setup ? QString::fromStdString(setup->label) : QString();
}

std::unique_ptr<QMessageBox> MainWindow::makeAboutBox() {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, tr("关于"), aboutText(),
                                             QMessageBox::Ok, this);
    return box;
}

QString MainWindow::aboutText() const {
    return tr("%1\n版本 %2\n构建 %3 (%4)\n\n串口设置文件:\n%5\n窗口设置文件:\n%6\n\n%7")
        .arg(QString::fromUtf8(TextOf(TextId::WindowCaption)), QString::fromUtf8(kVersion),
             QStringLiteral(TQ_BUILD_ID), QStringLiteral(__DATE__),
             QString::fromStdString(CommSetPath(frm_.AppDir)),
             QString::fromStdString(settingsPath()),
             // The advice for a port that does not open, where a user who started the window
             // from the desktop menu (and never sees stderr) finds it.
             tr("串口打不开时，若设备属于 dialout 组（如 /dev/ttyUSB0），请执行\n"
                "sudo adduser $USER dialout\n"
                "将当前用户加入该组，然后注销并重新登录。"));
}

std::string MainWindow::settingsPath() const {
    return ViewSettingsPath(frm_.AppDir);
}

QAction* MainWindow::viewAction(View v) const {
    return viewActions_[static_cast<int>(v)];
}

int MainWindow::px(int twips) const {
    return static_cast<int>(std::lround(twips / 15.0 * scale_));
}

// Where the extended view puts what the layout hides or places out of sight: the sensor
// area to the right of the form, beside the status frame (which reaches beyond the form's
// width), and the text of TXTSN below the sensor area. In twips, as the layout.
namespace {
constexpr int kExtendedLeft = 10695;    // right of "运行状态指示" (6720 + 3855) with a margin
constexpr int kExtendedTextTop = 5775;  // below the sensor area (5655 high) with a margin
constexpr int kExtendedTextHeight = 3000;
constexpr int kExtendedWidth = 14670;  // the sensor area (3855 wide) and a margin
constexpr int kExtendedHeight = 8895;  // below the text panel; the address frame ends at 7815
constexpr int kChartWidth = 9000;
// The frame "生产记录" right of the device-address frame (1920 + 3855), as high as it.
constexpr int kRecordsLeft = 6000;
constexpr int kRecordsTop = 6840;
constexpr int kRecordsWidth = 4500;
constexpr int kRecordsHeight = 975;
// The counters' panel left of the device-address frame (at 1920).
constexpr int kCountersLeft = 0;
constexpr int kCountersWidth = 1845;
}  // namespace

void MainWindow::setView(View v) {
    if (v == view_ && (chart_->isVisible() == (v == View::Chart))) {
        viewAction(v)->setChecked(true);
        return;
    }
    view_ = v;
    viewAction(v)->setChecked(true);
    const bool extended = v == View::Extended;
    ui_->fraSensorArea->setGeometry(
        extended ? QRect(QPoint(px(kExtendedLeft), 0), sensorAreaAt_.size()) : sensorAreaAt_);
    binder_->setRevealed(extended);
    extended_->setVisible(extended);
    production_->panel()->setVisible(extended);
    overview_->setVisible(v == View::Overview);
    chart_->setVisible(v == View::Chart);
    const int menu = menuBar_->sizeHint().height();
    QSize size(formSize_.width(), formSize_.height() + menu);
    if (extended) {
        size = QSize(std::max(formSize_.width(), px(kExtendedWidth)),
                     std::max(formSize_.height(), px(kExtendedHeight)) + menu +
                         extended_->statusBar()->sizeHint().height());
    } else if (v == View::Chart) {
        size.rwidth() += px(kChartWidth);
    }
    if (!traffic_->recordBar()->isHidden()) {
        size.rheight() += traffic_->recordBar()->sizeHint().height();
    }
    resize(size);
    placeParts();
    // A frame cut by the form's edge draws its line there: drawn anew where the edge moved.
    for (QGroupBox* g : form_->findChildren<QGroupBox*>()) g->update();
    frame_->drawNow();
}

void MainWindow::chooseView(View v) {
    setView(v);
    ViewSettings s = ReadViewSettings(settingsPath());
    s.view = v;
    std::string error;
    if (!WriteViewSettings(settingsPath(), s, &error)) {
        std::fprintf(stderr, "tq4710k: %s\n", error.c_str());
    }
}

void MainWindow::chooseLanguage(Language l) {
    languageAction(l)->setChecked(true);
    ViewSettings s = ReadViewSettings(settingsPath());
    const bool changed = s.language != l;
    s.language = l;
    std::string error;
    if (!WriteViewSettings(settingsPath(), s, &error)) {
        std::fprintf(stderr, "tq4710k: %s\n", error.c_str());
        return;
    }
    if (!changed) return;
    // Said in the language chosen, which the window speaks from its next start.
    auto* box = new QMessageBox(
        QMessageBox::Information, windowTitle(),
        l == Language::English
            ? QStringLiteral("The window will be in English from its next start.")
            : QStringLiteral(
                  "下次启动时窗口使用中文。"),  // untranslated: said in the language chosen
        QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("languageBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::restoreView() {
    setView(storedView_);
}

std::array<TextBox*, kKeptFieldCount> MainWindow::keptBoxes() {
    return {&frm_.txtStationID, &frm_.txtFunID, &frm_.txtStartID, &frm_.txtDataLength,
            &frm_.txtTimerSet};
}

void MainWindow::setRememberFields(bool on) {
    rememberAction_->setChecked(on);
    ViewSettings s = ReadViewSettings(settingsPath());
    s.rememberFields = on;
    const auto boxes = keptBoxes();
    for (std::size_t i = 0; i < kKeptFieldCount; ++i) {
        s.fields[i] = on ? std::optional<std::string>(boxes[i]->Text) : std::nullopt;
    }
    keptFields_ = s.fields;
    keeping_ = true;
    std::string error;
    if (!WriteViewSettings(settingsPath(), s, &error)) {
        std::fprintf(stderr, "tq4710k: %s\n", error.c_str());
    }
}

void MainWindow::restoreFields() {
    if (rememberAction_->isChecked()) {
        const auto boxes = keptBoxes();
        for (std::size_t i = 0; i < kKeptFieldCount; ++i) {
            if (keptFields_[i]) boxes[i]->Text = *keptFields_[i];
        }
        sync();
    }
    keeping_ = true;
}

void MainWindow::keepFields() {
    if (!keeping_ || !rememberAction_->isChecked()) return;
    const auto boxes = keptBoxes();
    bool changed = false;
    for (std::size_t i = 0; i < kKeptFieldCount; ++i) {
        changed = changed || keptFields_[i] != boxes[i]->Text;
    }
    if (!changed) return;
    ViewSettings s = ReadViewSettings(settingsPath());
    s.rememberFields = true;
    for (std::size_t i = 0; i < kKeptFieldCount; ++i) s.fields[i] = boxes[i]->Text;
    keptFields_ = s.fields;
    std::string error;
    if (!WriteViewSettings(settingsPath(), s, &error)) {
        std::fprintf(stderr, "tq4710k: %s\n", error.c_str());
    }
}

void MainWindow::placeParts() {
    const int menu = menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, width(), menu);
    const int status = view_ == View::Extended ? extended_->statusBar()->sizeHint().height() : 0;
    // The temperature recording's bar, while one runs, at the very foot.
    QStatusBar* recordBar = traffic_->recordBar();
    const int record = recordBar->isHidden() ? 0 : recordBar->sizeHint().height();
    if (record) recordBar->setGeometry(0, height() - record, width(), record);
    const int below = height() - menu - status - record;
    if (view_ == View::Chart) {
        form_->setGeometry(0, menu, formSize_.width(), below);
        chart_->setGeometry(formSize_.width(), menu, width() - formSize_.width(), below);
    } else {
        form_->setGeometry(0, menu, width(), below);
    }
    if (view_ == View::Extended) {
        extended_->textPanel()->setGeometry(px(kExtendedLeft), menu + px(kExtendedTextTop),
                                            sensorAreaAt_.width(), px(kExtendedTextHeight));
        extended_->textPanel()->raise();
        production_->panel()->setGeometry(px(kRecordsLeft), menu + px(kRecordsTop),
                                          px(kRecordsWidth), px(kRecordsHeight));
        production_->panel()->raise();
        // The counters with their names at the lower left, beside the device-address frame.
        extended_->countersPanel()->setGeometry(px(kCountersLeft), menu + px(kRecordsTop),
                                                px(kCountersWidth), px(kRecordsHeight));
        extended_->countersPanel()->raise();
        extended_->statusBar()->setGeometry(0, height() - record - status, width(), status);
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeParts();
}

void MainWindow::followViews() {
    // The timers as the core left them, rows of the chart and error marks of the overview
    // from every decoded reply, the recording's rows.
    binder_->followTimers();
    keepFields();
    overview_->collect();
    chart_->collect(frm_);
    traffic_->follow();
    production_->follow();
    fastRun_->follow();
    // An event that sent a frame is not the end of its burst: the reply follows (60 µs later
    // on a fast line), and the next refresh shows both, or the request under way when the
    // reply takes longer. Any other event ends its burst: drawn now, once per refresh.
    if (frm_.framesSent != drawnSent_) {
        drawnSent_ = frm_.framesSent;
        frame_->request();
    } else {
        frame_->requestNow();
    }
}

void MainWindow::draw() {
    binder_->syncInSight();
    traffic_->draw();
    extended_->follow();
    overview_->follow();
    chart_->follow();
}

MainWindow::~MainWindow() {
    gate_.afterEvent = nullptr;
}

void MainWindow::sync() {
    binder_->sync();
    frame_->drawNow();
}

void MainWindow::setHoldTicks(std::function<bool()> hold) {
    holdTicks_ = std::move(hold);
}

QTimer* MainWindow::timer(const char* name) const {
    return binder_->timer(name);
}

StatusImage MainWindow::frontImage() const {
    return binder_->frontImage();
}

// The form asks for 宋体; where the system has no such font, 宋体 stands for the family that
// songFamily() picks. Set before the form is built, so that no widget looks for 宋体 in vain
// and none has to take another font afterwards.
void MainWindow::useSongFamily() {
    const QString song = QString::fromUtf8(kSong);
    const QString family = songFamily();
    QStringList stands{family};
    if (family == ownFontFamily()) stands << QString::fromUtf8(kNotoSc);
    if (family != song && QFont::substitutes(song) != stands) {
        QFont::removeSubstitutions(song);
        QFont::insertSubstitutions(song, stands);
    }
}

void MainWindow::applyFonts() {
    // Sizes of the layout that the form file cannot hold (whole points only there).
    QFont big = ui_->txtValue_0->font();
    big.setPointSizeF(21.75);
    ui_->txtValue_0->setFont(big);
    QFont unit = ui_->lblDanWei_0->font();
    unit.setPointSizeF(15.75);
    ui_->lblDanWei_0->setFont(unit);
}

// The places stay as laid out; where this system's font draws a text wider than its place
// leaves room for, the text is drawn closer.
namespace {

// Draws a label's pieces (its text's parts between runs of blanks) each at its own place.
class LabelPieces : public QObject {
  public:
    LabelPieces(QLabel& label, std::vector<int> at) : QObject(&label), at_(std::move(at)) {
        QVariantList places;
        for (const int x : at_) places << x;
        label.setProperty("tqPiecesAt", places);  // for the layout's test
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint) return false;
        auto* label = static_cast<QLabel*>(o);
        QPainter p(label);
        p.setFont(label->font());
        p.setPen(label->palette().color(label->foregroundRole()));
        const QStringList pieces =
            label->text().split(QRegularExpression(QStringLiteral(" {2,}")), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < pieces.size() && i < static_cast<qsizetype>(at_.size()); ++i) {
            p.drawText(QRect(at_[static_cast<std::size_t>(i)], 0, label->width(), label->height()),
                       Qt::AlignLeft | Qt::AlignVCenter, pieces[i]);
        }
        return true;
    }

  private:
    std::vector<int> at_;
};

void DrawLabelPieces(QLabel& label, std::vector<int> at) {
    label.installEventFilter(new LabelPieces(label, std::move(at)));
    label.update();
}

}  // namespace

void MainWindow::fitTexts() {
    // "将地址       改为": the blanks leave room for the first address box, which this
    // system's font would put over "改"; the label draws "改为" right of the box.
    QLabel* change = ui_->Label9;
    const int after = ui_->txtSetID_0->geometry().right() + 4 - change->x();
    if (change->fontMetrics().horizontalAdvance(change->text()) < after + 30) {
        DrawLabelPieces(*change, {0, after});
    }
    // The reply box shows whole lines: the part of its height below the last whole line stays
    // empty instead of showing the top of the next line (the scroll bar reaches the rest).
    ShowWholeLines(*ui_->txtState);
    // A frame's caption that would run into a box below the frame's line: its letters closer
    // (at most 1.5 pixels each), else cut short with the whole caption in the tool tip.
    for (QGroupBox* g : form_->findChildren<QGroupBox*>()) {
        const QString title = g->title();
        if (title.isEmpty()) continue;
        const QFontMetrics fm(g->font());
        const QRect caption = FrameCaptionRect(*g);
        const int inkBottom = caption.top() + fm.ascent() + fm.descent() / 2;
        int room = g->width() - caption.left() - 4;
        for (QWidget* c : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (c->y() <= inkBottom && c->x() > caption.left()) {
                room = std::min(room, c->x() - caption.left() - 2);
            }
        }
        const int need = fm.horizontalAdvance(title);
        if (need <= room) continue;
        const qreal closer = static_cast<qreal>(need - room) / static_cast<qreal>(title.size());
        if (closer <= 1.5) {
            SetFrameCaptionSpacing(*g, -closer);
        } else {
            g->setToolTip(title);
            g->setTitle(fm.elidedText(title, Qt::ElideRight, room));
        }
    }
}

// Places are laid out for 96 dpi; a screen with another logical resolution scales them (the
// fonts, given in points, follow by themselves).
void MainWindow::scaleToScreen() {
    const double factor = logicalDpiX() / kLayoutDpi;
    scale_ = factor;
    if (std::abs(factor - 1.0) < 0.01) {
        scale_ = 1.0;
        return;
    }
    auto scaled = [factor](const QRect& r) {
        return QRect(static_cast<int>(std::lround(r.x() * factor)),
                     static_cast<int>(std::lround(r.y() * factor)),
                     static_cast<int>(std::lround(r.width() * factor)),
                     static_cast<int>(std::lround(r.height() * factor)));
    };
    for (QWidget* w : form_->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;  // inner parts
        w->setGeometry(scaled(w->geometry()));
    }
    form_->resize(scaled(form_->rect()).size());
}

// The slanted line between the two counters, from its upper right to its lower left corner.
void MainWindow::drawLine() {
    QLabel* line = ui_->Line1;
    const qreal dpr = devicePixelRatioF();
    QPixmap pm(line->size() * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::WindowText), 1.0));
    p.drawLine(QPointF(line->width() - 0.5, 0.5), QPointF(0.5, line->height() - 0.5));
    p.end();
    line->setPixmap(pm);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (frame_->clock()) frame_->clock()->followScreen(screen());
    sync();
    if (centred_ || event->spontaneous()) return;
    centred_ = true;
    if (QScreen* s = screen()) {
        const QRect avail = s->availableGeometry();
        move(avail.center() - QPoint(width() / 2, height() / 2));
    }
}

}  // namespace tq
