#include "MainWindow.h"

#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <cmath>

#include "Binder.h"
#include "EventGate.h"
#include "FrameStyle.h"
#include "ui_MainWindow.h"

// The pictures live in a static library: register them before the first window is built.
static void initWindowResources() {
    Q_INIT_RESOURCE(resources);
}

namespace tq {

namespace {

constexpr const char* kSong = "宋体";
constexpr double kLayoutDpi = 96.0;

// The pictures of the window are PNGs: read them as such. A reader left to find the format
// by itself asks every image plugin first, which loads them all at start-up.
QPixmap loadPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

}  // namespace

QString MainWindow::songFamily() {
    static const QString family = [] {
        const QStringList have = QFontDatabase::families();
        // 宋体 where the system has it; otherwise a font that carries Chinese, so that no
        // text of the window shows as boxes.
        for (const char* name : {kSong, "SimSun", "NSimSun", "Noto Sans CJK SC",
                                 "Noto Serif CJK SC", "WenQuanYi Zen Hei", "Droid Sans Fallback"}) {
            const QString n = QString::fromUtf8(name);
            if (have.contains(n)) return n;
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
    ui_->setupUi(this);
    setWindowTitle(QString::fromUtf8(kWindowCaption));
    setWindowIcon(QIcon(loadPng(QStringLiteral(":/images/icon.png"))));
    ui_->imgNotConnected->setPixmap(loadPng(QStringLiteral(":/images/imgNotConnected.png")));
    ui_->ImgYellow->setPixmap(loadPng(QStringLiteral(":/images/ImgYellow.png")));
    ui_->imgConnected->setPixmap(loadPng(QStringLiteral(":/images/imgConnected.png")));
    // No maximize button; the window can still be resized (the device-address frame lies
    // below the initial lower edge).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    InstallFrameStyle(*this);
    applyFonts();
    scaleToScreen();
    drawLine();
    binder_ = new Binder(frm_, *ui_, *this, gate_);
    gate_.afterEvent = [this] { binder_->syncInSight(); };
    sync();
}

MainWindow::~MainWindow() {
    gate_.afterEvent = nullptr;
}

void MainWindow::sync() {
    binder_->sync();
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
    if (family != song && QFont::substitutes(song) != QStringList{family}) {
        QFont::removeSubstitutions(song);
        QFont::insertSubstitution(song, family);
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

// Places are laid out for 96 dpi; a screen with another logical resolution scales them (the
// fonts, given in points, follow by themselves).
void MainWindow::scaleToScreen() {
    const double factor = logicalDpiX() / kLayoutDpi;
    if (std::abs(factor - 1.0) < 0.01) return;
    auto scaled = [factor](const QRect& r) {
        return QRect(static_cast<int>(std::lround(r.x() * factor)),
                     static_cast<int>(std::lround(r.y() * factor)),
                     static_cast<int>(std::lround(r.width() * factor)),
                     static_cast<int>(std::lround(r.height() * factor)));
    };
    for (QWidget* w : findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;  // inner parts
        w->setGeometry(scaled(w->geometry()));
    }
    resize(scaled(rect()).size());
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
    if (centred_ || event->spontaneous()) return;
    centred_ = true;
    if (QScreen* s = screen()) {
        const QRect avail = s->availableGeometry();
        move(avail.center() - QPoint(width() / 2, height() / 2));
    }
}

}  // namespace tq
