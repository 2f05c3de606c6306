#pragma once
// 温度总览: all 24 temperatures at once in the place of the temperature panel, each with its
// sensor number, in the colour of its box (red while a reply is awaited, black when
// refreshed); a sensor whose last value was the error mark (the box shows "0") reads "ERR" on
// a yellow ground.
#include <QWidget>
#include <array>
#include <cstdint>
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
    };
    const Cell& cell(int i) const { return cells_[static_cast<std::size_t>(i)]; }
    QRect cellRect(int i) const;

    // Notes the error marks of a newly decoded reply; runs after every event.
    void collect();
    // Repaints the cells that changed since the last call (while shown).
    void follow();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    const FrmMain& frm_;
    std::array<Cell, kSensorCount> cells_;
    std::array<bool, kSensorCount> errors_{};  // the last value of each sensor was 0xFFFF
    std::uint64_t seenEvent_ = 0;              // FrmMain::receiveEvents last looked at
};

}  // namespace tq
