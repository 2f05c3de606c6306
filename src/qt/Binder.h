#pragma once
#include <functional>
// Binds the core's window state (tq::FrmMain) to the widgets of the .ui form.
//
// After each event sync() copies every control that changed since the last sync onto its
// widget; unchanged widgets are not touched (a line edit keeps its cursor). Every edit of a
// text box or list by the operator goes into the core at once. Clicks, list picks and timer
// ticks run the core's handlers through the event gate.
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "app/FrmMain.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class QWidget;

namespace Ui {
class frmMain;
}

namespace tq {

class EventGate;

class Binder : public QObject {
    Q_OBJECT
  public:
    // ui holds the widgets of the form (root, on which setupUi ran); a wrong name does not
    // build.
    Binder(FrmMain& frm, const Ui::frmMain& ui, QWidget& root, EventGate& gate);
    ~Binder() override;

    // Copies every changed control onto its widget (all of them on the first call).
    void sync();
    // The same, but the widgets that the layout places out of sight follow within a quarter
    // of a second, in one go (the window's draw at a refresh).
    void syncInSight();
    // Starts, stops and sets the interval of the timers as the core's timers stand: after
    // every event (a timer is no drawing: its ticks must not wait for a refresh).
    void followTimers();
    // The timer that drives the core's timer of this name ("Timer2", "Timer3", "Timer6").
    QTimer* timer(const char* name) const;
    // The status image in front.
    StatusImage frontImage() const;
    // Shows the frames and the button that the layout creates hidden (the sensor area and
    // its frames, "自动搜索"), whatever the core says; false gives the core's word back.
    void setRevealed(bool revealed);
    // While it returns true, the timers' ticks are dropped when their turn comes (the window
    // waits for a vanished device: a tick would find the port closed).
    std::function<bool()> holdTicks;

  private:
    struct LineBinding;
    struct PlainBinding;
    struct ComboBinding;
    struct TimerBinding;
    struct VisibleBinding;
    struct CaptionBinding;

    void bindLine(TextBox& box, QLineEdit* w);
    void bindPlain(TextBox& box, QPlainTextEdit* w);
    void bindCombo(ComboBox& box, QComboBox* w, std::function<void(int)> select);
    void bindButton(QAbstractButton* w, std::function<void()> handler);
    void bindTimer(Timer& t, const char* name, std::function<void()> handler);
    void bindVisible(const bool& visible, QWidget* w, bool revealable = false);
    void bindCaption(Label& label, QLabel* w);
    void sync(bool outOfSightToo);
    void showCombo(ComboBinding& b);

    FrmMain& frm_;
    QWidget& root_;
    EventGate& gate_;
    std::vector<std::unique_ptr<LineBinding>> lines_;
    std::vector<std::unique_ptr<PlainBinding>> plains_;
    std::vector<std::unique_ptr<ComboBinding>> combos_;
    std::vector<std::unique_ptr<TimerBinding>> timers_;
    std::vector<std::unique_ptr<VisibleBinding>> visibles_;
    std::vector<std::unique_ptr<CaptionBinding>> captions_;
    QTimer* catchUp_;
    QWidget* images_[3] = {};
    StatusImage shownImage_ = StatusImage::imgConnected;
    bool first_ = true;
    bool revealed_ = false;
};

}  // namespace tq
