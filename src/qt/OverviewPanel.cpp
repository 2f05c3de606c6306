/*
 * Paints a grid of sensor cells from a cache, so a repaint never has to read the form's boxes.
 * collect() takes the error marks and the arrival time out of a newly decoded reply. follow() then
 * compares the form's boxes, those marks, the age of the reply and the labels with the cache, and
 * queues a repaint for the cells that differ. For one event collect() has to run before follow(),
 * or a new error mark shows one call late.
 */
#include "OverviewPanel.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace tq {

namespace {
constexpr int kColumns = 6;
constexpr int kRows = kSensorCount / kColumns;
constexpr auto kStaleAtLeast = std::chrono::seconds(5);
// The longer of the two limits counts: polling every 1 s gives 3 s, so the 5 s floor holds, while
// polling every 2 s gives 6 s.
constexpr int kStaleIntervals = 3;
}  // namespace

OverviewPanel::OverviewPanel(const FrmMain& frm, QWidget& parent) : QWidget(&parent), frm_(frm) {
    setObjectName(QStringLiteral("overview"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(224, 224, 224));  // as the temperature panel
    setPalette(pal);
    staleClock_.setInterval(1000);
    connect(&staleClock_, &QTimer::timeout, this, [this] { follow(); });
    hide();
}

// Cells fill row by row: index 8 lands in column 2 of row 1. Integer division leaves spare pixels
// at the right and bottom edges, e.g. 5 of a width of 605.
QRect OverviewPanel::cellRect(int i) const {
    const int w = width() / kColumns;
    const int h = height() / kRows;
    return QRect((i % kColumns) * w, (i / kColumns) * h, w, h);
}

void OverviewPanel::collect() {
    // Without this check a later event would count the same reply again and push repliedAt_
    // forward, and old values would not turn stale.
    if (frm_.receiveEvents == seenEvent_) return;
    seenEvent_ = frm_.receiveEvents;
    const auto* r = std::get_if<RegisterValues>(&frm_.lastDecoded);
    if (!r) return;
    replied_ = true;
    repliedAt_ = std::chrono::steady_clock::now();
    for (const RegisterValue& v : r->values) {
        // Boxes the reply does not mention keep their earlier mark; an index outside the grid is
        // skipped.
        if (v.box >= 0 && v.box < kSensorCount)
            errors_[static_cast<std::size_t>(v.box)] = v.error();
    }
}

void OverviewPanel::follow() {
    // The clock is stopped here, at the first call after hiding; showEvent starts it again.
    if (!isVisible()) {
        staleClock_.stop();
        return;
    }
    const auto interval =
        std::chrono::milliseconds(std::max<std::int64_t>(frm_.Timer2.Interval, 0));
    const bool stale =
        replied_ && ((held && held()) || std::chrono::steady_clock::now() - repliedAt_ >
                                             std::max<std::chrono::steady_clock::duration>(
                                                 kStaleIntervals * interval, kStaleAtLeast));
    for (int i = 0; i < kSensorCount; ++i) {
        const TextBox& box = frm_.txtValue[static_cast<std::size_t>(i)];
        Cell& c = cells_[static_cast<std::size_t>(i)];
        // A box that shows anything but the "0" of the error mark has been overwritten.
        const bool error = errors_[static_cast<std::size_t>(i)] && box.Text == "0";
        const QString label = labelOf ? labelOf(i + 1) : QString();
        if (c.text != box.Text || c.colour != box.ForeColor || c.error != error ||
            c.stale != stale || c.label != label) {
            c.text = box.Text;
            c.colour = box.ForeColor;
            c.error = error;
            c.stale = stale;
            c.label = label;
            update(cellRect(i));
        }
    }
}

void OverviewPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // follow() does nothing while hidden, so the cells catch up here with whatever changed in the
    // meantime.
    staleClock_.start();
    follow();
}

void OverviewPanel::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    QFont number = font();
    QFont value = font();
    value.setPointSizeF(font().pointSizeF() * 1.6);
    value.setBold(true);
    for (int i = 0; i < kSensorCount; ++i) {
        const QRect r = cellRect(i).adjusted(2, 2, -2, -2);
        // Tests the full cell, margin included, against the area to redraw.
        if (!event->rect().intersects(r.adjusted(-2, -2, 2, 2))) continue;
        const Cell& c = cells_[static_cast<std::size_t>(i)];
        // An error outranks staleness: an old error stays yellow, though its heading still gets
        // the stale word.
        p.fillRect(r, c.error   ? QColor(255, 236, 140)
                      : c.stale ? QColor(216, 216, 216)
                                : QColor(Qt::white));
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(number);
        QString head = QStringLiteral("%1#").arg(i + 1);
        if (!c.label.isEmpty()) head += QStringLiteral(" ") + c.label;
        if (c.stale) head += QStringLiteral(" ") + tr("过时");
        const QRect headRect = r.adjusted(4, 2, -2, 0);
        p.drawText(headRect, Qt::AlignLeft | Qt::AlignTop,
                   p.fontMetrics().elidedText(head, Qt::ElideMiddle, headRect.width()));
        p.setFont(value);
        p.setPen(c.stale ? QColor(96, 96, 96) : QColor::fromRgb(static_cast<QRgb>(c.colour)));
        const QString text = c.error     ? QStringLiteral("ERR")
                             : !replied_ ? tr("—")
                                         : QString::fromStdString(c.text);
        // Centres the value in the lower three quarters, clear of the heading.
        p.drawText(r.adjusted(0, r.height() / 4, 0, 0), Qt::AlignCenter, text);
    }
}

}  // namespace tq
