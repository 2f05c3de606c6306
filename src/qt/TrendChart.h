#pragma once
// 趋势图: one line per sensor over wall-clock time, from every reply the register query
// decodes (Qt Charts).
//
// A reply that does not refresh a sensor leaves a gap in its line; an error mark (0xFFFF) is a
// gap with a cross on the lower edge of the plot, never a drop to 0. The operator picks the
// span (1 min, 10 min, 1 h, all), shows or hides sensors with the check boxes of the legend,
// pauses and resumes the scroll, zooms with the mouse (drag a rectangle; the right button
// zooms out; a zoom pauses, "继续" returns to the span) and saves the chart as PNG.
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
#include <vector>

#include "app/FrmMain.h"
#include "views/TrendStore.h"

class QCheckBox;
class QComboBox;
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
    // Draws now.
    void redraw();

    void setSpan(Span s);
    Span span() const { return span_; }
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    void setSensorShown(int sensor, bool shown);
    bool saveImage(const QString& path);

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
    QLineSeries* runSeries(Line& line, std::size_t k);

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
    QTimer* redrawTimer_;
    Span span_ = Span::TenMinutes;
    bool paused_ = false;
    bool zoomed_ = false;
};

}  // namespace tq
