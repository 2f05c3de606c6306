#pragma once
// 趋势图: one line per sensor over wall-clock time, from every reply the register query
// decodes (Qt Charts).
//
// A reply that does not refresh a sensor leaves a gap in its line; an error mark (0xFFFF) is a
// gap with a cross on the lower edge of the plot, never a drop to 0; a stop of the polling (a
// pause of more than 2 s and three times the interval before it) is a gap in every line. The
// operator picks the span (1 min, 10 min, 1 h, all), shows or hides sensors with the check
// boxes of the legend ("全部" shows all or none), pauses and resumes the scroll, reads the
// values under the mouse, zooms with the mouse (drag a rectangle; the right button zooms out;
// a zoom pauses and says so, "继续" returns to the span; the time axis then ticks at whole
// steps) and saves the chart as PNG with its legend, the date and the module polled.
//
// The rows live in a TrendStore (bounded, older rows thinned). Every event adds the new
// reply's row (collect); the lines are drawn anew at most once a second while the chart is
// shown, from at most two points per pixel column and sensor.
//
// The chart's widgets (the chart, its series, the legend, the buttons) are built when first
// needed: at the first show (setVisible, showEvent) or the first call that touches them. Rows
// are collected from construction, so a chart opened late draws the history.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/FrmMain.h"
#include "views/TrendStore.h"

class QCheckBox;
class QComboBox;
class QImage;
class QLabel;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QTimer;
class QChart;
class QChartView;
class QDateTimeAxis;
class QValueAxis;

namespace tq {

class TrendChart : public QWidget {
    Q_OBJECT
  public:
    enum class Span { Minute, TenMinutes, Hour, All };

    explicit TrendChart(QWidget& parent);
    ~TrendChart() override;

    // Adds a row when the core has decoded a new reply; runs after every event.
    void collect(const FrmMain& frm);
    // Draws the new rows, at most every kRedrawMs, while shown and not paused.
    void follow();
    // The label of sensor 0..23 (empty: none): its legend box reads "N# label".
    std::function<QString(int sensor)> labelOf;
    // Draws now.
    void redraw();

    void setSpan(Span s);
    Span span() const { return span_; }
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    void setSensorShown(int sensor, bool shown);
    bool saveImage(const QString& path);
    // The picture saveImage writes: a title line (the date and time range, the module and
    // port), the plot, and a legend of the sensors shown.
    QImage picture() const;
    QString pictureTitle() const;
    // Shows all sensors, or none.
    void setAllShown(bool shown);
    QCheckBox* allBox() const;
    // The values of the row nearest to timeMs: its time and each sensor shown (empty when
    // there is no row in range); the label above the chart shows it for the mouse.
    QString valuesAt(std::int64_t timeMs) const;
    QLabel* cursorLabel() const;
    // The zoom of a drag of the mouse over rect (in the chart's coordinates), as the mouse does.
    void zoomTo(const QRectF& rect);
    bool zoomed() const { return zoomed_; }
    // Says that a zoom holds the chart.
    QLabel* zoomNote() const;

    const TrendStore& store() const { return store_; }
    // A new, empty store holding at most capacity rows (tests).
    void resetStore(std::size_t capacity);
    // The clock of the rows, milliseconds since the epoch (tests set their own).
    std::function<std::int64_t()> clock;

    // What is drawn: the runs of a sensor's line (one series per run between gaps) and its
    // error crosses.
    std::vector<const QLineSeries*> runs(int sensor) const;
    const QScatterSeries* marks(int sensor) const;
    QChartView* view() const;
    QCheckBox* legendBox(int sensor) const;
    QComboBox* spanBox() const;
    QPushButton* pauseButton() const;
    // The chart's widgets have been built.
    bool built() const { return chart_ != nullptr; }

    static constexpr int kRedrawMs = 1000;
    static constexpr int kMaxRunsPerSensor = 64;

    void setVisible(bool visible) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    class View;
    struct Line;
    void build();
    void ensureBuilt() const;
    void saveAs();
    void onZoomed();
    void niceTimeTicks();
    void hover(const QPointF& at);
    void showAllBox();
    QLineSeries* runSeries(Line& line, std::size_t k);
    // The times drawn: the span up to the newest row (or now), everything, or the zoom.
    std::pair<std::int64_t, std::int64_t> drawnRange() const;
    // Fits the axes to the range and the values lo..hi (unless zoomed); the height of the
    // error marks.
    double fitAxes(std::int64_t t0, std::int64_t t1, double lo, double hi);

    TrendStore store_;
    std::uint64_t seenEvent_ = 0;  // FrmMain::receiveEvents last looked at
    std::uint64_t drawnRevision_ = ~std::uint64_t{0};
    // Built on first need (build); null before.
    QChart* chart_ = nullptr;
    View* view_ = nullptr;
    QDateTimeAxis* axisX_ = nullptr;
    QValueAxis* axisY_ = nullptr;
    std::vector<std::unique_ptr<Line>> lines_;
    std::vector<QCheckBox*> legend_;
    QComboBox* spanBox_ = nullptr;
    QPushButton* pause_ = nullptr;
    QCheckBox* all_ = nullptr;
    QLabel* cursor_ = nullptr;
    QLabel* zoomNote_ = nullptr;
    // Where the last reply came from, for the saved picture's title ("设备地址 1  COM4 19200
    // 波特").
    struct Module {
        std::string station;
        int port = 0;
        int rate = 0;
    };
    std::optional<Module> module_;
    QTimer* redrawTimer_;
    Span span_ = Span::TenMinutes;
    bool paused_ = false;
    bool zoomed_ = false;
};

}  // namespace tq
