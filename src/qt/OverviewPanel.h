#pragma once
// 温度总览: all 24 temperatures at once in the place of the temperature panel, each with its
// sensor number, in the colour of its box (red while a reply is awaited, black when
// refreshed); a sensor whose last value was the error mark (the box shows "0") reads "ERR" on
// a yellow ground.
//
// Before the first reply a cell shows "—" (never the box's "0", which reads as 0 ℃); a value
// that no reply refreshed for 3 polling intervals (5 s at the least), or while the bus view has
// the port, is drawn grey with "过时"; a position whose sensor is named in sensors.conf shows
// the label beside its number (labelOf).
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "app/FrmMain.h"

namespace tq {

class OverviewPanel : public QWidget {
    Q_OBJECT
  public:
    OverviewPanel(const FrmMain& frm, QWidget& parent);

    struct Cell {
        std::string text;
        Color colour = kBlack;
        bool error = false;
        bool stale = false;
        QString label;  // the sensor's label, empty when none
    };
    const Cell& cell(int i) const { return cells_[static_cast<std::size_t>(i)]; }
    QRect cellRect(int i) const;

    // Notes the error marks of a newly decoded reply; runs after every event.
    void collect();
    // Repaints the cells that changed since the last call (while shown).
    void follow();
    // The label of position 1..24 (empty: none), and whether the form's values are not being
    // refreshed at all (the bus view has the port).
    std::function<QString(int position)> labelOf;
    std::function<bool()> held;
    // Whether a register reply has been decoded since the start.
    bool replied() const { return replied_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    const FrmMain& frm_;
    std::array<Cell, kSensorCount> cells_;
    std::array<bool, kSensorCount> errors_{};  // the last value of each sensor was 0xFFFF
    std::uint64_t seenEvent_ = 0;              // FrmMain::receiveEvents last looked at
    bool replied_ = false;
    std::chrono::steady_clock::time_point repliedAt_{};
    QTimer staleClock_;  // while shown: values turn stale with time alone
};

}  // namespace tq
