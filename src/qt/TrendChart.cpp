/*
 * Keeps decoded register values in a store and draws them as one line per sensor over time, with
 * marks for errors, a choice of span, pause, zoom and saving as a PNG. collect() takes in rows
 * even while the chart is hidden or paused; follow() then starts a timer, and redraw() picks the
 * range, thins the rows and fills the series. The widgets are built late, so code that touches
 * them calls ensureBuilt() first. While zoomed_ is set the axes decide the range; otherwise the
 * store and the span do, and choosing a span or resuming ends the zoom.
 */
#include "TrendChart.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScatterSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace tq {

namespace {

constexpr int kSensors = TrendStore::kSensors;

QString TimeText(std::int64_t ms, const char* format = "HH:mm:ss") {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QString::fromLatin1(format));
}

std::int64_t SpanMs(TrendChart::Span s) {
    switch (s) {
        case TrendChart::Span::Minute:
            return 60'000;
        case TrendChart::Span::TenMinutes:
            return 600'000;
        case TrendChart::Span::Hour:
            return 3'600'000;
        case TrendChart::Span::All:
            break;
    }
    // For All there is no fixed length; drawnRange() replaces the start this 0 leads to with the
    // first row's time.
    return 0;
}

// 24 colours that tell the lines apart.
QColor SensorColour(int i) {
    // Eight hues 45 degrees apart, turned by 15 for each further group of eight; the second group
    // is paler and the third darker. Sensor index 9 gets 405 + 15 = 420, which wraps to hue 60,
    // with saturation 160 and value 210.
    return QColor::fromHsv((i * 360 / 8 + (i / 8) * 15) % 360, i / 8 == 1 ? 160 : 255,
                           i / 8 == 2 ? 150 : 210);
}

}  // namespace

// The chart's view: a drag of the mouse zooms in, the right button zooms out (QChartView);
// either one tells the chart, which then holds the range.
class TrendChart::View : public QChartView {
  public:
    using QChartView::QChartView;
    std::function<void()> zoomed;
    std::function<void(const QPointF&)> hovered;  // the mouse, in the chart's values

  protected:
    // The range is noted before the base class sees the press, so that the release can tell a zoom
    // from a plain click.
    void mousePressEvent(QMouseEvent* e) override {
        before_ = range();
        QChartView::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The base class does the zooming, so it runs first; only a range that really changed is
        // reported, and a click without a drag does not pause the chart.
        QChartView::mouseReleaseEvent(e);
        if (range() != before_ && zoomed) zoomed();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        QChartView::mouseMoveEvent(e);
        // Outside the plot area, on the titles or margins, a position has no meaningful time or
        // temperature, so nothing is reported there.
        if (hovered && chart()->plotArea().contains(e->position())) {
            hovered(chart()->mapToValue(e->position()));
        }
    }

  private:
    QRectF range() const {
        const auto* x = static_cast<const QDateTimeAxis*>(chart()->axes(Qt::Horizontal).value(0));
        const auto* y = static_cast<const QValueAxis*>(chart()->axes(Qt::Vertical).value(0));
        // Without both axes the range is a null rectangle, the same before and after, so no zoom
        // is reported.
        if (!x || !y) return {};
        return QRectF(QPointF(static_cast<double>(x->min().toMSecsSinceEpoch()), y->min()),
                      QPointF(static_cast<double>(x->max().toMSecsSinceEpoch()), y->max()));
    }
    QRectF before_;
};

// What is drawn for one sensor. The chart owns the series once they are added, so these are plain
// pointers that are not deleted here.
struct TrendChart::Line {
    std::vector<QLineSeries*> runs;  // pooled; runs beyond those in use are empty
    QScatterSeries* marks = nullptr;
    int sensor = 0;
    // Kept here and not only in the series, because runs added to the pool later must take it
    // over.
    bool shown = true;
};

TrendChart::TrendChart(QWidget& parent)
    : QWidget(&parent),
      clock([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
              .count();
      }),
      redrawTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("trendChart"));
    // Replies that arrive within one interval share a single drawing.
    redrawTimer_->setSingleShot(true);
    redrawTimer_->setInterval(kRedrawMs);
    connect(redrawTimer_, &QTimer::timeout, this, [this] { redraw(); });
}

// Defined here because the unique pointers in lines_ need Line to be a complete type when they are
// destroyed.
TrendChart::~TrendChart() = default;

void TrendChart::ensureBuilt() const {
    // The cast lets the const accessors build on demand; it holds as long as no TrendChart object
    // is itself declared const.
    if (!built()) const_cast<TrendChart*>(this)->build();
}

// The chart, its axes and series, the bar above and the legend below.
void TrendChart::build() {
    chart_ = new QChart;
    view_ = new View(chart_, this);
    axisX_ = new QDateTimeAxis;
    axisY_ = new QValueAxis;
    spanBox_ = new QComboBox(this);
    pause_ = new QPushButton(paused_ ? tr("继续") : tr("暂停"), this);
    chart_->legend()->hide();  // the check boxes below are the legend
    chart_->setMargins(QMargins(4, 4, 4, 4));
    chart_->setBackgroundRoundness(0);
    axisX_->setFormat(QStringLiteral("HH:mm:ss"));
    axisX_->setTitleText(tr("时间"));
    axisY_->setTitleText(tr("温度 (℃)"));
    axisY_->setLabelFormat(QStringLiteral("%.1f"));
    for (QAbstractAxis* a :
         {static_cast<QAbstractAxis*>(axisX_), static_cast<QAbstractAxis*>(axisY_)}) {
        a->setLabelsFont(font());
        a->setTitleFont(font());
    }
    // The axes must be in the chart before a series can be attached to them, and each series must
    // be added before it is attached.
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);
    view_->setObjectName(QStringLiteral("trendView"));
    view_->setRubberBand(QChartView::RectangleRubberBand);
    view_->zoomed = [this] { onZoomed(); };
    view_->hovered = [this](const QPointF& at) { hover(at); };
    // Without tracking, moves arrive only while a button is held, and the cursor label would not
    // follow the mouse.
    view_->setMouseTracking(true);

    for (int i = 0; i < kSensors; ++i) {
        auto line = std::make_unique<Line>();
        line->sensor = i;
        line->marks = new QScatterSeries;
        line->marks->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
        line->marks->setMarkerSize(6);
        line->marks->setColor(SensorColour(i));
        line->marks->setBorderColor(SensorColour(i));
        line->marks->setName(QStringLiteral("%1# ERR").arg(i + 1));
        chart_->addSeries(line->marks);
        line->marks->attachAxis(axisX_);
        line->marks->attachAxis(axisY_);
        // One run per sensor is made up front; redraw() adds more when gaps split a line into
        // several.
        runSeries(*line, 0);
        lines_.push_back(std::move(line));
    }

    spanBox_->setObjectName(QStringLiteral("trendSpan"));
    // The index is cast to Span and back, so these items must stay in the order of the enum.
    spanBox_->addItems({tr("1 分钟"), tr("10 分钟"), tr("1 小时"), tr("全部")});
    spanBox_->setCurrentIndex(static_cast<int>(span_));
    // activated comes only from the operator, so the setCurrentIndex() in setSpan() does not call
    // setSpan() again.
    connect(spanBox_, &QComboBox::activated, this,
            [this](int i) { setSpan(static_cast<Span>(i)); });
    pause_->setObjectName(QStringLiteral("trendPause"));
    connect(pause_, &QPushButton::clicked, this, [this] { setPaused(!paused_); });
    auto* save = new QPushButton(tr("保存图片..."), this);
    save->setObjectName(QStringLiteral("trendSave"));
    connect(save, &QPushButton::clicked, this, [this] { saveAs(); });

    auto* bar = new QHBoxLayout;
    auto* spanLabel = new QLabel(tr("时间范围"), this);
    bar->addWidget(spanLabel);
    bar->addWidget(spanBox_);
    bar->addWidget(pause_);
    bar->addWidget(save);
    zoomNote_ = new QLabel(tr("已缩放，图表暂停；点击“继续”恢复"), this);
    zoomNote_->setObjectName(QStringLiteral("trendZoomNote"));
    QPalette notePal = zoomNote_->palette();
    notePal.setColor(QPalette::WindowText, QColor(0xB0, 0x40, 0x00));
    zoomNote_->setPalette(notePal);
    zoomNote_->setVisible(false);
    bar->addWidget(zoomNote_);
    bar->addStretch(1);
    cursor_ = new QLabel(this);
    cursor_->setObjectName(QStringLiteral("trendCursor"));
    // Sized for a long reading, so that the bar does not shift as the text changes.
    cursor_->setMinimumWidth(fontMetrics().horizontalAdvance(tr("00:00:00  24# -000.00 ℃")));
    bar->addWidget(cursor_);

    auto* legend = new QGridLayout;
    legend->setSpacing(2);
    for (int i = 0; i < kSensors; ++i) {
        auto* box = new QCheckBox(QStringLiteral("%1#").arg(i + 1), this);
        box->setObjectName(QStringLiteral("trendSensor_%1").arg(i));
        box->setChecked(true);
        QPalette pal = box->palette();
        pal.setColor(QPalette::WindowText, SensorColour(i));
        box->setPalette(pal);
        // toggled also fires when code changes the box. setSensorShown() touches the box only if
        // it differs, so that ends after one nested call.
        connect(box, &QCheckBox::toggled, this, [this, i](bool on) { setSensorShown(i, on); });
        // Twelve boxes to a row: index 13 lands in row 1, column 1. The box for all stands in
        // column 12 across both rows.
        legend->addWidget(box, i / 12, i % 12);
        legend_.push_back(box);
    }
    all_ = new QCheckBox(tr("全部"), this);
    all_->setObjectName(QStringLiteral("trendAll"));
    all_->setCheckState(Qt::Checked);
    // A click shows all, or none when all are shown (a partial state shows all).
    connect(all_, &QCheckBox::clicked, this, [this] {
        // Qt has already changed the box's own state by now, so the decision is taken from the
        // lines and not from the box.
        const bool every =
            std::all_of(lines_.begin(), lines_.end(), [](const auto& l) { return l->shown; });
        setAllShown(!every);
    });
    all_->setMinimumWidth(all_->sizeHint().width());
    legend->addWidget(all_, 0, 12, 2, 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(2);
    column->addLayout(bar);
    column->addWidget(view_, 1);
    column->addLayout(legend);

    // Built while already shown (a show that did not pass through setVisible): show the new
    // widgets, then lay them out, so that the first drawing knows the plot's size.
    if (isVisible()) {
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->show();
        column->activate();
    }
}

QLineSeries* TrendChart::runSeries(Line& line, std::size_t k) {
    // Grows the pool up to index k and never shrinks it: adding and removing series at every
    // drawing would cost more than leaving spare ones empty.
    while (line.runs.size() <= k) {
        auto* s = new QLineSeries;
        const int i = line.sensor;
        QPen pen(SensorColour(i));
        pen.setWidthF(1.5);
        s->setPen(pen);
        s->setName(QStringLiteral("%1#").arg(i + 1));
        chart_->addSeries(s);
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
        // A run first needed while its sensor is switched off must start hidden, or it would show
        // up against the check box.
        s->setVisible(line.shown);
        line.runs.push_back(s);
    }
    return line.runs[k];
}

void TrendChart::collect(const FrmMain& frm) {
    // Called again without a new receive event this does nothing, so one reply is stored once.
    if (frm.receiveEvents == seenEvent_) return;
    seenEvent_ = frm.receiveEvents;
    if (const auto* r = std::get_if<RegisterValues>(&frm.lastDecoded)) {
        store_.add(clock(), *r);
        // Remembered at the moment of the reply for the picture's title, so that later edits in
        // the form do not rename data already drawn.
        module_ = Module{frm.txtStationID.Text, frm.CommNum, frm.CommRate};
    }
}

void TrendChart::follow() {
    if (isVisible() && labelOf) {
        for (std::size_t i = 0; i < legend_.size(); ++i) {
            const QString label = labelOf(static_cast<int>(i));
            QString text = QStringLiteral("%1#").arg(i + 1);
            if (!label.isEmpty()) text += QStringLiteral(" ") + label;
            // The text is set only when it differs, since each change would lay out the legend
            // anew.
            if (legend_[i]->text() != text) {
                legend_[i]->setText(text);
                legend_[i]->setToolTip(label);
            }
        }
    }
    if (!isVisible() || paused_ || store_.revision() == drawnRevision_) return;
    // A running timer is left alone: restarting it with every reply would let a quick stream of
    // replies put the drawing off without end.
    if (!redrawTimer_->isActive()) redrawTimer_->start();
}

void TrendChart::setVisible(bool visible) {
    // Built before it shows, so that the show lays out and shows the new widgets.
    if (visible) ensureBuilt();
    QWidget::setVisible(visible);
}

void TrendChart::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ensureBuilt();
    // follow() asks for no drawing while the chart is hidden, so rows gathered meanwhile are drawn
    // here at once.
    redraw();
}

std::pair<std::int64_t, std::int64_t> TrendChart::drawnRange() const {
    // The span up to the newest row (or now), everything, or the zoom.
    std::int64_t t1 = store_.size() ? store_.time(store_.size() - 1) : clock();
    // With a span of one minute and the newest row at 100'000, the range is 40'000 to 100'000.
    std::int64_t t0 = t1 - SpanMs(span_);
    if (span_ == Span::All) {
        t0 = store_.size() ? store_.time(0) : t1 - 60'000;
        // A single row would give an empty range; with a row at 5'000 only, 4'000 to 5'000 is
        // drawn.
        if (t1 - t0 < 1000) t0 = t1 - 1000;
    }
    // Under a zoom the axes hold the truth and the store's newest row is ignored, so that new rows
    // do not move the picture.
    if (zoomed_) {
        t0 = axisX_->min().toMSecsSinceEpoch();
        t1 = axisX_->max().toMSecsSinceEpoch();
    }
    return {t0, t1};
}

// Sets both axes unless the operator's zoom holds them, and returns the lower edge of the
// temperature axis, where redraw() puts the error marks.
double TrendChart::fitAxes(std::int64_t t0, std::int64_t t1, double lo, double hi) {
    if (zoomed_) return axisY_->min();
    // lo above hi is how redraw() says that it found no value; 0 to 30 then stands in.
    if (lo > hi) lo = 0, hi = 30;
    double margin = (hi - lo) * 0.05;
    // Nearly flat data gets a range of at least 1.2 degrees, so that small noise does not fill the
    // plot: 20.0 to 20.4 gives a margin of 0.4 and so 19.6 to 20.8.
    if (hi - lo < 1.0) margin = (1.0 - (hi - lo)) / 2 + 0.1;
    axisX_->setRange(QDateTime::fromMSecsSinceEpoch(t0), QDateTime::fromMSecsSinceEpoch(t1));
    axisX_->setTickCount(5);
    axisX_->setFormat(QStringLiteral("HH:mm:ss"));
    axisY_->setRange(lo - margin, hi + margin);
    axisY_->applyNiceNumbers();
    // Read after the rounding to nice numbers, which may have moved the edge.
    return axisY_->min();
}

// Draws in two passes: the first thins the rows of the sensors shown and finds the lowest and
// highest value, the second fills the series. They cannot be merged, because the error marks sit
// on the lower edge of an axis that is fitted only once all values are known.
void TrendChart::redraw() {
    ensureBuilt();
    // This drawing covers whatever the pending one was for.
    redrawTimer_->stop();
    drawnRevision_ = store_.revision();
    const auto [t0, t1] = drawnRange();
    const std::size_t first = store_.lowerBound(t0);
    // The + 1 takes in rows stamped exactly t1, the newest row among them.
    const std::size_t last = store_.lowerBound(t1 + 1);  // one past
    // At most two points (lowest and highest) per pixel column and sensor.
    const int columns = std::max(50, static_cast<int>(chart_->plotArea().width()));

    double lo = std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::lowest();
    std::vector<TrendLine> drawn(kSensors);
    for (int s = 0; s < kSensors; ++s) {
        // A hidden sensor keeps an empty entry in drawn: it does not stretch the temperature axis,
        // and the second pass clears its old points.
        if (!lines_[static_cast<std::size_t>(s)]->shown) continue;
        TrendLine& line = drawn[static_cast<std::size_t>(s)];
        line = ThinnedLine(store_, s, first, last, t0, t1, columns, kMaxRunsPerSensor);
        for (const auto& run : line.runs) {
            for (const TrendPoint& p : run) {
                lo = std::min(lo, p.hundredths / 100.0);
                hi = std::max(hi, p.hundredths / 100.0);
            }
        }
    }
    const double markY = fitAxes(t0, t1, lo, hi);
    for (int s = 0; s < kSensors; ++s) {
        Line& line = *lines_[static_cast<std::size_t>(s)];
        const TrendLine& out = drawn[static_cast<std::size_t>(s)];
        // Runs over the longer of the two lists, so that leftovers of the last drawing go: with 2
        // runs now and 5 in the pool, 0 and 1 are replaced and 2 to 4 are cleared.
        for (std::size_t k = 0; k < std::max(out.runs.size(), line.runs.size()); ++k) {
            if (k < out.runs.size()) {
                QList<QPointF> points;
                points.reserve(static_cast<qsizetype>(out.runs[k].size()));
                for (const TrendPoint& p : out.runs[k])
                    points.append(QPointF(static_cast<double>(p.timeMs), p.hundredths / 100.0));
                // One replace() signals a single change, where appending point by point would
                // signal each of them.
                runSeries(line, k)->replace(points);
            } else if (line.runs[k]->count() > 0) {
                line.runs[k]->clear();
            }
        }
        QList<QPointF> marks;
        for (std::int64_t t : out.errors) marks.append(QPointF(static_cast<double>(t), markY));
        // Skipped when there were no marks and there are none now, which spares a needless update.
        if (!marks.isEmpty() || line.marks->count() > 0) line.marks->replace(marks);
        line.marks->setVisible(line.shown);
    }
}

void TrendChart::onZoomed() {
    // The operator zoomed (or zoomed out): hold the range, ticks at whole steps, and draw its
    // rows.
    zoomed_ = true;
    // Pausing neither clears zoomed_ nor draws. The flag must be set and the axes settled before
    // the redraw() below, which would otherwise fit them back to the span.
    setPaused(true);
    niceTimeTicks();
    axisY_->applyNiceNumbers();
    zoomNote_->setVisible(true);
    redraw();
}

// The time axis over whole steps (1, 2, 5, 10, 15, 30 s, minutes, hours): the range widened to
// them, and a tick at each.
void TrendChart::niceTimeTicks() {
    const std::int64_t t0 = axisX_->min().toMSecsSinceEpoch();
    const std::int64_t t1 = axisX_->max().toMSecsSinceEpoch();
    static constexpr std::int64_t kSteps[] = {
        10,      20,        50,        100,       200,        500,        1000,       2000,
        5000,    10'000,    15'000,    30'000,    60'000,     120'000,    300'000,    600'000,
        900'000, 1'800'000, 3'600'000, 7'200'000, 10'800'000, 21'600'000, 43'200'000, 86'400'000};
    // The fallback for ranges of seven days and more, which simply get more ticks.
    std::int64_t step = kSteps[std::size(kSteps) - 1];
    for (const std::int64_t k : kSteps) {
        // The first step with at most six whole steps in the range wins: for 95 seconds, 10 s
        // gives 9 and 15 s gives 6, so 15 s is taken.
        if ((t1 - t0) / k <= 6) {
            step = k;
            break;
        }
    }
    // Whole steps of local time (a step of minutes or hours falls on the local clock's).
    const std::int64_t offset =
        static_cast<std::int64_t>(QDateTime::fromMSecsSinceEpoch(t0).offsetFromUtc()) * 1000;
    // Rounds down on the local clock, also for negative times. At UTC+8 with a six-hour step,
    // 20:00 UTC is 04:00 local and goes back to local midnight, 16:00 UTC.
    auto down = [&](std::int64_t t) { return t - (((t + offset) % step) + step) % step; };
    const std::int64_t a = down(t0);
    std::int64_t b = down(t1);
    // The end is rounded up: 12:00:07 to 12:01:42 in steps of 15 s becomes 12:00:00 to 12:01:45,
    // which makes 8 ticks.
    if (b < t1) b += step;
    // A range of no length still gets one step, and so two ticks.
    if (b == a) b = a + step;
    axisX_->setRange(QDateTime::fromMSecsSinceEpoch(a), QDateTime::fromMSecsSinceEpoch(b));
    axisX_->setTickCount(static_cast<int>((b - a) / step) + 1);
    axisX_->setFormat(step < 1000 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

void TrendChart::zoomTo(const QRectF& rect) {
    ensureBuilt();
    // rect is in the chart's coordinates, not in times and temperatures. A zoom made by code
    // passes no mouse event of the view, so onZoomed() is called by hand.
    chart_->zoomIn(rect);
    onZoomed();
}

// Gives the time of the row nearest to timeMs and then one line for each shown sensor that has a
// value or an error. hover() takes this text apart again, so its layout must not change on its
// own.
QString TrendChart::valuesAt(std::int64_t timeMs) const {
    if (store_.size() == 0) return {};
    std::size_t row = store_.lowerBound(timeMs);
    // lowerBound() gives the row at or after the time, and the one before wins only if strictly
    // nearer. With rows at 1000 and 2000, 1400 takes the first and 1500 the second; a time past
    // the end takes the last row.
    if (row == store_.size() ||
        (row > 0 && timeMs - store_.time(row - 1) < store_.time(row) - timeMs)) {
        row = row == 0 ? 0 : row - 1;
    }
    QString text = TimeText(store_.time(row), "yyyy-MM-dd HH:mm:ss.zzz");
    for (int s = 0; s < kSensors; ++s) {
        // Before the chart is built there are no lines to ask, and no sensor is left out.
        if (!lines_.empty() && !lines_[static_cast<std::size_t>(s)]->shown) continue;
        const auto smp = store_.sample(row, s);
        if (smp.kind == TrendStore::Kind::Value) {
            text += tr("\n%1#  %2 ℃").arg(s + 1).arg(smp.hundredths / 100.0, 0, 'f', 2);
        } else if (smp.kind == TrendStore::Kind::Error) {
            text += QStringLiteral("\n%1#  ERR").arg(s + 1);
        }
    }
    return text;
}

// The mouse over the plot: the time and the value of the nearest line in the label, every
// sensor shown in the tool tip.
void TrendChart::hover(const QPointF& at) {
    const auto t = static_cast<std::int64_t>(at.x());
    const QString all = valuesAt(t);
    if (all.isEmpty()) return;
    const QStringList lines = all.split(QLatin1Char('\n'));
    QString nearest;
    double best = std::numeric_limits<double>::max();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // A line such as "3#  25.31 ℃" splits into three parts with the number second. ERR does
        // not convert and so is never the nearest.
        const QStringList parts = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool ok = false;
        const double v = parts.value(1).toDouble(&ok);
        if (ok && std::abs(v - at.y()) < best) best = std::abs(v - at.y()), nearest = lines[i];
    }
    // Cuts HH:mm:ss out of the full time stamp: ten characters of date and a space come before it.
    // If no sensor has a value, the time stands alone.
    cursor_->setText(lines[0].mid(11, 8) + QStringLiteral("  ") + nearest);
    view_->setToolTip(all);
}

void TrendChart::setSpan(Span s) {
    ensureBuilt();
    span_ = s;
    if (spanBox_->currentIndex() != static_cast<int>(s))
        spanBox_->setCurrentIndex(static_cast<int>(s));
    // Cleared before redraw(), which would otherwise take the range from the zoomed axes and
    // ignore the new span. The pause is left as it is.
    zoomed_ = false;
    zoomNote_->setVisible(false);
    chart_->zoomReset();
    redraw();
}

void TrendChart::setPaused(bool paused) {
    ensureBuilt();
    // Pausing only keeps follow() from asking for drawings; collect() goes on storing, so resuming
    // shows the rows that came in between.
    paused_ = paused;
    pause_->setText(paused ? tr("继续") : tr("暂停"));
    if (!paused) {
        zoomed_ = false;
        zoomNote_->setVisible(false);
        chart_->zoomReset();
        // Drawn at once, without waiting for the next reply.
        redraw();
    }
}

// sensor counts from 0 and must be below kSensors; it is not checked. The drawing at the end also
// fits the temperature axis to the sensors still shown.
void TrendChart::setSensorShown(int sensor, bool shown) {
    ensureBuilt();
    Line& line = *lines_[static_cast<std::size_t>(sensor)];
    line.shown = shown;
    for (QLineSeries* s : line.runs) s->setVisible(shown);
    line.marks->setVisible(shown);
    QCheckBox* box = legend_[static_cast<std::size_t>(sensor)];
    if (box->isChecked() != shown) box->setChecked(shown);
    showAllBox();
    redraw();
}

void TrendChart::setAllShown(bool shown) {
    ensureBuilt();
    for (auto& line : lines_) {
        line->shown = shown;
        for (QLineSeries* s : line->runs) s->setVisible(shown);
        line->marks->setVisible(shown);
        QCheckBox* box = legend_[static_cast<std::size_t>(line->sensor)];
        // Unblocked, each box that changes would call setSensorShown() and draw the whole chart.
        const QSignalBlocker quiet(box);  // one drawing for all
        box->setChecked(shown);
    }
    showAllBox();
    redraw();
}

void TrendChart::showAllBox() {
    const auto n =
        std::count_if(lines_.begin(), lines_.end(), [](const auto& l) { return l->shown; });
    // Setting the state from code emits no clicked, so the handler of this box does not run.
    all_->setCheckState(n == kSensors ? Qt::Checked
                        : n == 0      ? Qt::Unchecked
                                      : Qt::PartiallyChecked);
}

bool TrendChart::saveImage(const QString& path) {
    return picture().save(path, "PNG");
}

// Takes the times from the axes and not from the span, so that the title matches the plot under a
// zoom too. The date of the end is left out when it is that of the start.
QString TrendChart::pictureTitle() const {
    ensureBuilt();
    const std::int64_t t0 = axisX_->min().toMSecsSinceEpoch();
    const std::int64_t t1 = axisX_->max().toMSecsSinceEpoch();
    QString title = tr("TQ4710K 趋势图  %1 – %2")
                        .arg(TimeText(t0, "yyyy-MM-dd HH:mm:ss"),
                             TimeText(t1, QDateTime::fromMSecsSinceEpoch(t0).date() ==
                                                  QDateTime::fromMSecsSinceEpoch(t1).date()
                                              ? "HH:mm:ss"
                                              : "yyyy-MM-dd HH:mm:ss"));
    if (module_) {
        title += QStringLiteral("  ") + tr("设备地址 %1  COM%2 %3 波特")
                                            .arg(QString::fromStdString(module_->station),
                                                 QString::number(module_->port),
                                                 QString::number(module_->rate));
    }
    return title;
}

QImage TrendChart::picture() const {
    ensureBuilt();
    // Only the view is grabbed, without the check boxes that serve as the legend, so a legend is
    // painted below the plot.
    const QPixmap plot = view_->grab();
    const QFontMetrics fm(font());
    const int line = fm.height() + 6;
    std::vector<int> shown;
    // The sensors drawn: shown, with a line or a mark in the range.
    for (const auto& l : lines_) {
        const bool drawn = std::any_of(l->runs.begin(), l->runs.end(),
                                       [](const QLineSeries* r) { return r->count() > 0; }) ||
                           l->marks->count() > 0;
        if (l->shown && drawn) shown.push_back(l->sensor);
    }
    // A cell holds a 20 pixel stroke, the text from 24 pixels on and a small gap.
    const int cell = fm.horizontalAdvance(QStringLiteral("24#")) + 30;
    const int perRow = std::max(1, (plot.width() - 16) / cell);
    // Rounded up: 20 sensors at 16 to a row give 35 / 16 = 2 rows, and no sensor gives none.
    const int legendRows = static_cast<int>((shown.size() + perRow - 1) / perRow);
    QImage image(plot.width(), line + plot.height() + legendRows * line + 6, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font());
    p.setPen(Qt::black);
    p.drawText(QRect(8, 0, image.width() - 16, line), Qt::AlignVCenter | Qt::AlignLeft,
               pictureTitle());
    p.drawPixmap(0, line, plot);
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const int x = 8 + static_cast<int>(k % perRow) * cell;
        const int y = line + plot.height() + static_cast<int>(k / perRow) * line;
        QPen pen(SensorColour(shown[k]));
        pen.setWidth(3);
        p.setPen(pen);
        p.drawLine(x, y + line / 2, x + 20, y + line / 2);
        p.setPen(Qt::black);
        p.drawText(QRect(x + 24, y, cell - 24, line), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("%1#").arg(shown[k] + 1));
    }
    return image;
}

void TrendChart::saveAs() {
    QString path =
        QFileDialog::getSaveFileName(this, tr("保存趋势图"), QString(), tr("PNG 图片 (*.png)"));
    if (path.isEmpty()) return;
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) path += QLatin1String(".png");
    if (!saveImage(path)) {
        QMessageBox::warning(this, tr("保存趋势图"), tr("无法保存图片: %1").arg(path));
    }
}

void TrendChart::resetStore(std::size_t capacity) {
    store_ = TrendStore(capacity);
    // The new store's revision could happen to equal the one last drawn; all ones makes the next
    // follow() see a change.
    drawnRevision_ = ~std::uint64_t{0};
}

std::vector<const QLineSeries*> TrendChart::runs(int sensor) const {
    ensureBuilt();
    std::vector<const QLineSeries*> out;
    for (const QLineSeries* s : lines_[static_cast<std::size_t>(sensor)]->runs) {
        // Leaves out the empty spare runs of the pool, so the result is what is drawn.
        if (s->count() > 0) out.push_back(s);
    }
    return out;
}

QChartView* TrendChart::view() const {
    // Like the accessors below, this builds the chart if need be, so that the pointer is set even
    // before the chart was first shown.
    ensureBuilt();
    return view_;
}

QCheckBox* TrendChart::legendBox(int sensor) const {
    ensureBuilt();
    return legend_[static_cast<std::size_t>(sensor)];
}

QComboBox* TrendChart::spanBox() const {
    ensureBuilt();
    return spanBox_;
}

QCheckBox* TrendChart::allBox() const {
    ensureBuilt();
    return all_;
}

QLabel* TrendChart::cursorLabel() const {
    ensureBuilt();
    return cursor_;
}

QLabel* TrendChart::zoomNote() const {
    ensureBuilt();
    return zoomNote_;
}

QPushButton* TrendChart::pauseButton() const {
    ensureBuilt();
    return pause_;
}

const QScatterSeries* TrendChart::marks(int sensor) const {
    ensureBuilt();
    return lines_[static_cast<std::size_t>(sensor)]->marks;
}

}  // namespace tq
