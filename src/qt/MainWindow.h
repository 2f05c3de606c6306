#pragma once
// The window tq4710k: the form of MainWindow.ui bound to the core's window state, below a
// menu bar that switches between the views of the window.
//
// The standard view is the form as laid out: the window is the form's size plus the height of
// the menu bar, and the form keeps every place below the menu. The other views add to it:
// the extended view shows every frame (the sensor area to the right of the form), the text of
// TXTSN and a status bar; the overview shows all 24 temperatures in the observation frame; the
// trend chart stands to the right of the form.
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "app/FrmMain.h"
#include "bus/SensorFile.h"
#include "views/ViewSettings.h"

class QAction;
class QMenu;
class QMenuBar;
class QMessageBox;
class QTimer;

namespace Ui {
class frmMain;
}

namespace tq {

class Binder;
class BusWindow;
class EventGate;
class ExtendedView;
class FastRun;
class FrameScheduler;
class OverviewPanel;
class ProductionViews;
class ScanDialog;
class TrafficViews;
class TrendChart;

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    // Takes over the gate's afterEvent: after each event the widgets follow the core.
    explicit MainWindow(FrmMain& frm, EventGate& gate, QWidget* parent = nullptr);
    explicit MainWindow(FrmMain& frm, QWidget* parent = nullptr);
    ~MainWindow() override;

    FrmMain& frm() { return frm_; }
    // Copies every changed control of the core onto its widget, and the views follow, now.
    // After each event the window does this by itself at the next screen refresh (widgets
    // out of sight follow within a quarter of a second); before a box or a file dialog opens
    // and when it is shown, at once.
    void sync();
    // The window's drawing at the pace of the screen (RefreshClock.h).
    FrameScheduler& frame() const { return *frame_; }
    QTimer* timer(const char* name) const;
    // While hold returns true (or the module scan runs), the ticks of the window's timers are
    // dropped.
    void setHoldTicks(std::function<bool()> hold);
    StatusImage frontImage() const;
    // The family shown where the layout asks for 宋体.
    static QString songFamily();
    // The family of the program's own cut of Noto Sans CJK SC (the glyphs of its texts),
    // registered at the first call; empty when the build made none.
    static QString ownFontFamily();

    // The view shown; setView does not touch the settings file.
    View view() const { return view_; }
    void setView(View v);
    // The operator's choice from the menu: shows the view and keeps it in the settings file.
    void chooseView(View v);
    // Shows the view the settings file held when the window was made (the standard view when
    // there is none).
    void restoreView();
    std::string settingsPath() const;
    QAction* viewAction(View v) const;
    // 视图 → 记住查询设置 (off unless tq4710k.ini says remember_fields=1): while on, the
    // query boxes are kept in tq4710k.ini as they change. restoreFields, after start-up, puts
    // the kept texts back into the boxes and only then begins to keep them.
    QAction* rememberAction() const { return rememberAction_; }
    void setRememberFields(bool on);
    void restoreFields();
    // The menu "视图": the journal of the traffic gets its entry here.
    QMenu* viewMenu() const { return viewMenu_; }
    // 视图 → 语言 / Language: the language kept in tq4710k.ini for the next start (checked:
    // the one kept); choosing one keeps it and says that it applies from the next start.
    QAction* languageAction(Language l) const { return languageActions_[static_cast<int>(l)]; }
    void chooseLanguage(Language l);
    QMenuBar* menuBar() const { return menuBar_; }
    // The text of "关于", and its box.
    QString aboutText() const;
    std::unique_ptr<QMessageBox> makeAboutBox();
    ExtendedView* extendedView() const { return extended_; }
    // "查找模块…": the dialog of the module scan (made when first opened).
    QAction* scanAction() const { return scanAction_; }
    // 工具 → 快速读取 (FastRun.h).
    QAction* fastReadAction() const { return fastReadAction_; }
    QAction* fastWriteAction() const { return fastWriteAction_; }
    FastRun* fastRun() const { return fastRun_; }
    ScanDialog* scanDialog() const { return scanDialog_; }
    // 视图 → 总线…: the bus view (made when first opened); while it polls, the window's timers
    // are held and the form takes no clicks.
    QAction* busAction() const { return busAction_; }
    BusWindow* busWindow();
    // The label of a position (1..24) of the module the form talks to, from sensors.conf: by the
    // serial number the bus view bound there, or else the one the form read there; empty when
    // none.
    QString sensorLabel(int position) const;
    // Reads sensors.conf of the configuration folder again (the bus view does at each start).
    void loadSensorFile();
    OverviewPanel* overview() const { return overview_; }
    TrendChart* chart() const { return chart_; }
    // The traffic journal, its window and the temperature recording.
    TrafficViews* traffic() const { return traffic_; }
    ProductionViews* production() const { return production_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    static void useSongFamily();
    void applyFonts();
    void applyColours();
    void scaleToScreen();
    void fitTexts();
    void drawLine();
    void buildMenu();
    void placeParts();
    // Every view's updates after an event, in one place: what must see every event, then a
    // draw at the next refresh.
    void followViews();
    // Saves the kept boxes when remembering is on and one of them changed.
    void keepFields();
    std::array<TextBox*, kKeptFieldCount> keptBoxes();
    // The draw at a refresh: the widgets in sight and the views shown copy what changed.
    void draw();
    int px(int twips) const;

    FrmMain& frm_;
    EventGate& gate_;
    std::unique_ptr<Ui::frmMain> ui_;
    QWidget* form_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QAction* viewActions_[4] = {};
    QAction* scanAction_ = nullptr;
    QAction* busAction_ = nullptr;
    BusWindow* busWindow_ = nullptr;
    SensorFile sensorFile_;
    QAction* rememberAction_ = nullptr;
    std::array<QAction*, 2> languageActions_{};
    QAction* fastReadAction_ = nullptr;
    QAction* fastWriteAction_ = nullptr;
    FastRun* fastRun_ = nullptr;
    bool keeping_ = false;                                                  // restoreFields has run
    std::array<std::optional<std::string>, kKeptFieldCount> keptFields_{};  // as last saved
    ScanDialog* scanDialog_ = nullptr;
    std::function<bool()> holdTicks_;
    Binder* binder_ = nullptr;
    std::unique_ptr<FrameScheduler> frame_;
    std::uint64_t drawnSent_ = 0;  // FrmMain::framesSent as the last event left it
    ExtendedView* extended_ = nullptr;
    OverviewPanel* overview_ = nullptr;
    TrendChart* chart_ = nullptr;
    TrafficViews* traffic_ = nullptr;
    ProductionViews* production_ = nullptr;
    View view_ = View::Standard;
    View storedView_ = View::Standard;  // the view of tq4710k.ini at construction
    QSize formSize_;                    // the form as laid out
    QRect sensorAreaAt_;                // the sensor area's place as laid out
    double scale_ = 1.0;                // logical dpi / 96
    bool centred_ = false;
};

}  // namespace tq
