#pragma once
// The window tq4710k: the form of MainWindow.ui bound to the core's window state.
#include <QWidget>
#include <memory>

#include "app/FrmMain.h"

class QTimer;

namespace Ui {
class frmMain;
}

namespace tq {

class Binder;
class EventGate;

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    // Takes over the gate's afterEvent: after each event the widgets follow the core.
    explicit MainWindow(FrmMain& frm, EventGate& gate, QWidget* parent = nullptr);
    explicit MainWindow(FrmMain& frm, QWidget* parent = nullptr);
    ~MainWindow() override;

    FrmMain& frm() { return frm_; }
    // Copies every changed control of the core onto its widget. After each event the window
    // does this by itself (widgets out of sight follow within a quarter of a second).
    void sync();
    QTimer* timer(const char* name) const;
    StatusImage frontImage() const;
    // The family shown where the layout asks for 宋体.
    static QString songFamily();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    static void useSongFamily();
    void applyFonts();
    void applyColours();
    void scaleToScreen();
    void drawLine();

    FrmMain& frm_;
    EventGate& gate_;
    std::unique_ptr<Ui::frmMain> ui_;
    Binder* binder_ = nullptr;
    bool centred_ = false;
};

}  // namespace tq
