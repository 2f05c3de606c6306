#include "Binder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>

#include "EventGate.h"
#include "ui_MainWindow.h"

namespace tq {

namespace {

constexpr int kCatchUpMs = 250;    // widgets out of sight follow within this time
constexpr int kTakeAlongMs = 200;  // a draw this long after them takes them along

QString toQt(const std::string& s) {
    return QString::fromStdString(s);
}
std::string fromQt(const QString& s) {
    return s.toStdString();
}

// Multi-line boxes keep CR LF line ends in the core; the widget shows plain line feeds.
QString toDisplay(const std::string& s) {
    QString t = toQt(s);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}
std::string fromDisplay(const QString& s) {
    QString t = s;
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return fromQt(t);
}

// The palettes of a box by fore colour, built once: the boxes change colour at every poll.
class ForePalettes {
  public:
    void apply(QWidget* w, Color c) {
        for (const auto& [colour, pal] : cache_) {
            if (colour == c) {
                w->setPalette(pal);
                return;
            }
        }
        QPalette pal = w->palette();
        pal.setColor(QPalette::Text, QColor::fromRgb(static_cast<QRgb>(c)));
        cache_.emplace_back(c, pal);
        w->setPalette(pal);
    }

  private:
    std::vector<std::pair<Color, QPalette>> cache_;
};

// A new text in a multi-line box, as setPlainText leaves it (the cursor at the start and in
// sight, no undo step), at half its cost: the reply box gets a new text at every poll.
// setPlainText lays the old text out once more to select it, and shapes the new one three
// times (to lay it out, to place the cursor, to paint); here the old text goes unlaid, and the
// first line keeps its shaped glyphs from the layout to the paint.
void ReplaceText(QPlainTextEdit& w, const QString& text) {
    QTextDocument* doc = w.document();
    if (QTextLayout* layout = doc->firstBlock().layout()) layout->setCacheEnabled(true);
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.setPosition(0);
    cursor.setPosition(doc->characterCount() - 1, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    doc->setUndoRedoEnabled(undo);
    w.setTextCursor(QTextCursor(doc));
    // The start in sight, as setPlainText leaves it (a box that shows one line would keep
    // the line it showed before).
    w.verticalScrollBar()->setValue(0);
}

}  // namespace

struct Binder::LineBinding {
    TextBox* box;
    QLineEdit* w;
    TextBox shown;
    ForePalettes palettes{};
    bool outOfSight = false;  // the layout places it where it can never be seen
};

struct Binder::PlainBinding {
    TextBox* box;
    QPlainTextEdit* w;
    TextBox shown;
    bool writing = false;  // the binder itself is changing the widget
    ForePalettes palettes{};
};

struct Binder::ComboBinding {
    ComboBox* box;
    QComboBox* w;
    ComboBox shown;
    bool finishingTyping = false;  // inside the line edit's editingFinished
};

struct Binder::TimerBinding {
    Timer* t;
    QTimer* q;
};

struct Binder::VisibleBinding {
    const bool* visible;
    QWidget* w;
    bool shown;               // as the widget stands
    bool revealable = false;  // created hidden: setRevealed shows it
};

struct Binder::CaptionBinding {
    Label* label;
    QLabel* w;
    std::string shown;
};

namespace {

// True when the layout puts the widget outside one of its containers (the top-level window
// excepted, which the operator can resize): such a widget is never seen.
bool OutOfSight(const QWidget* w, const QWidget* top) {
    QRect r = w->geometry();
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget()) {
        r = r.intersected(p->rect());
        if (r.isEmpty()) return true;
        r.translate(p->pos());
    }
    return false;
}

}  // namespace

Binder::Binder(FrmMain& frm, const Ui::frmMain& ui, QWidget& root, EventGate& gate)
    : QObject(&root), frm_(frm), root_(root), gate_(gate), catchUp_(new QTimer(this)) {
    // Widgets out of sight follow a little later, in one go: the temperature boxes below the
    // panel's edge change at every poll. A draw after most of a quarter of a second takes
    // them along; the timer wakes the window for them only when no draw comes (a poll every
    // 50 ms draws often enough).
    catchUp_->setSingleShot(true);
    catchUp_->setInterval(kCatchUpMs);
    connect(catchUp_, &QTimer::timeout, this, [this] { sync(); });
    // "串口设置"
    bindCombo(frm.Combo1, ui.Combo1, [&frm](int i) { frm.SelectCombo1(i); });
    bindCombo(frm.Combo2, ui.Combo2, [&frm](int i) { frm.SelectCombo2(i); });
    bindButton(ui.cmdCom, [&frm] { frm.cmdCom_Click(); });
    // "运行状态指示"
    images_[0] = ui.imgNotConnected;
    images_[1] = ui.ImgYellow;
    images_[2] = ui.imgConnected;
    bindCaption(frm.lblErrCounter, ui.lblErrCounter);
    bindCaption(frm.lblCounter, ui.lblCounter);
    // "MODBUS设置"
    bindLine(frm.txtStationID, ui.txtStationID);
    bindLine(frm.txtFunID, ui.txtFunID);
    bindLine(frm.txtStartID, ui.txtStartID);
    bindLine(frm.txtDataLength, ui.txtDataLength);
    // "观察窗"
    bindVisible(frm.PictureShow.Visible, ui.PictureShow);
    QLineEdit* const values[kSensorCount] = {
        ui.txtValue_0,  ui.txtValue_1,  ui.txtValue_2,  ui.txtValue_3,  ui.txtValue_4,
        ui.txtValue_5,  ui.txtValue_6,  ui.txtValue_7,  ui.txtValue_8,  ui.txtValue_9,
        ui.txtValue_10, ui.txtValue_11, ui.txtValue_12, ui.txtValue_13, ui.txtValue_14,
        ui.txtValue_15, ui.txtValue_16, ui.txtValue_17, ui.txtValue_18, ui.txtValue_19,
        ui.txtValue_20, ui.txtValue_21, ui.txtValue_22, ui.txtValue_23};
    for (std::size_t i = 0; i < kSensorCount; ++i) bindLine(frm.txtValue[i], values[i]);
    bindPlain(frm.TXTSN, ui.TXTSN);
    // "数据查询操作"
    bindLine(frm.txtTimerSet, ui.txtTimerSet);
    bindButton(ui.comDoOnce, [&frm] { frm.comDoOnce_Click(); });
    bindButton(ui.cmdOneM, [&frm] { frm.cmdOneM_Click(); });
    bindButton(ui.cmdStopOnce, [&frm] { frm.cmdStopOnce_Click(); });
    // A poll never shares the line with the automatic reading or writing, nor with a sensor
    // command's reply: its tick is dropped then, and the polling goes on by itself afterwards.
    bindTimer(frm.Timer2, "Timer2", [&frm] {
        if (!frm.HoldPollTick()) frm.Timer2_Timer();
    });
    // "二次开发命令观察窗口"
    bindLine(frm.txtCommand, ui.txtCommand);
    bindPlain(frm.txtState, ui.txtState);
    // "设备ID修改操作(子功能号0x0B )"
    bindLine(frm.txtSetID[0], ui.txtSetID_0);
    bindLine(frm.txtSetID[1], ui.txtSetID_1);
    bindButton(ui.cmdChangeID, [&frm] { frm.cmdChangeID_Click(); });
    bindButton(ui.cmdReadAdd, [&frm] { frm.cmdReadAdd_Click(); });
    // "传感器操作区" and its frames
    bindVisible(frm.fraSensorArea.Visible, ui.fraSensorArea, true);
    bindVisible(frm.fraIdentify.Visible, ui.fraIdentify);
    bindVisible(frm.fraSerialNumbers.Visible, ui.fraSerialNumbers, true);
    bindVisible(frm.fraWrite.Visible, ui.fraWrite, true);
    bindLine(frm.txtSensorReadID, ui.txtSensorReadID);
    bindButton(ui.cmdAutoInput, [&frm] { frm.cmdAutoInput_Click(); });
    bindLine(frm.txtSensorid2, ui.txtSensorid2);
    bindButton(ui.cmdReadSensorID, [&frm] { frm.cmdReadSensorID_Click(); });
    bindButton(ui.cmdReadSNAll, [&frm] { frm.cmdReadSNAll_Click(); });
    bindButton(ui.cmdSaveSn, [&frm] { frm.cmdSaveSn_Click(); });
    bindTimer(frm.Timer6, "Timer6", [&frm] { frm.Timer6_Timer(); });
    bindLine(frm.txtObjSensorid, ui.txtObjSensorid);
    QLineEdit* const sn[8] = {ui.txtSenseSn_0, ui.txtSenseSn_1, ui.txtSenseSn_2, ui.txtSenseSn_3,
                              ui.txtSenseSn_4, ui.txtSenseSn_5, ui.txtSenseSn_6, ui.txtSenseSn_7};
    for (std::size_t i = 0; i < 8; ++i) bindLine(frm.txtSenseSn[i], sn[i]);
    bindButton(ui.cmdFirst, [&frm] { frm.cmdFirst_Click(); });
    bindButton(ui.cmdWriteNext, [&frm] { frm.cmdWriteNext_Click(); });
    bindButton(ui.cmdOpenFile, [&frm] { frm.cmdOpenFile_Click(); });
    bindButton(ui.cmdWriteAllSn, [&frm] { frm.cmdWriteAllSn_Click(); });
    bindButton(ui.cmdStopWrite, [&frm] { frm.cmdStopWrite_Click(); });
    bindButton(ui.cmdAutoSearch, [&frm] { frm.cmdAutoSearch_Click(); });
    bindVisible(frm.cmdAutoSearchVisible, ui.cmdAutoSearch, true);
    bindTimer(frm.Timer3, "Timer3", [&frm] { frm.Timer3_Timer(); });
}

Binder::~Binder() = default;

void Binder::bindLine(TextBox& box, QLineEdit* w) {
    auto b = std::make_unique<LineBinding>(LineBinding{&box, w, box});
    LineBinding* p = b.get();
    p->outOfSight = OutOfSight(p->w, &root_);
    connect(p->w, &QLineEdit::textEdited, this, [p](const QString& text) {
        p->box->Text = fromQt(text);
        p->shown.Text = p->box->Text;
    });
    lines_.push_back(std::move(b));
}

void Binder::bindPlain(TextBox& box, QPlainTextEdit* w) {
    auto b = std::make_unique<PlainBinding>(PlainBinding{&box, w, box});
    PlainBinding* p = b.get();
    connect(p->w, &QPlainTextEdit::textChanged, this, [p] {
        if (p->writing) return;
        p->box->Text = fromDisplay(p->w->toPlainText());
        p->shown.Text = p->box->Text;
    });
    plains_.push_back(std::move(b));
}

void Binder::bindCombo(ComboBox& box, QComboBox* w, std::function<void(int)> select) {
    auto b = std::make_unique<ComboBinding>(ComboBinding{&box, w, box});
    ComboBinding* p = b.get();
    // The operator may type a text instead of picking an entry. The combo box would take a
    // typed text that equals an entry for a pick once editing finishes; only a real pick
    // counts, so the binder brackets the combo's own handling of editingFinished.
    auto* edit = new QLineEdit(w);
    connect(edit, &QLineEdit::editingFinished, this, [p] { p->finishingTyping = true; });
    w->setLineEdit(edit);  // connects the combo's own slots after ours
    connect(edit, &QLineEdit::editingFinished, this, [p] { p->finishingTyping = false; });
    w->setCompleter(nullptr);
    w->setInsertPolicy(QComboBox::NoInsert);
    connect(edit, &QLineEdit::textEdited, this, [p](const QString& text) {
        p->box->Text = fromQt(text);
        p->box->ListIndex = -1;
        p->shown.Text = p->box->Text;
        p->shown.ListIndex = -1;
    });
    connect(w, &QComboBox::activated, this, [this, p, select](int index) {
        if (p->finishingTyping) {
            showCombo(*p);  // a typed text stays a text, not a selection
            return;
        }
        gate_.dispatch([select, index] { select(index); });
    });
    combos_.push_back(std::move(b));
}

void Binder::showCombo(ComboBinding& b) {
    const QSignalBlocker block(b.w);
    const ComboBox& c = *b.box;
    if (b.shown.List != c.List || first_) {
        b.w->clear();
        for (const auto& entry : c.List) b.w->addItem(toQt(entry));
    }
    const int index = c.ListIndex < b.w->count() ? c.ListIndex : -1;
    if (b.w->currentIndex() != index) b.w->setCurrentIndex(index);
    const QString text = toQt(c.Text);
    if (b.w->currentText() != text) b.w->setEditText(text);
    b.shown = c;
}

void Binder::bindButton(QAbstractButton* w, std::function<void()> handler) {
    connect(w, &QAbstractButton::clicked, this, [this, handler] { gate_.dispatch(handler); });
}

void Binder::bindTimer(Timer& t, const char* name, std::function<void()> handler) {
    auto* q = new QTimer(this);
    q->setObjectName(QString::fromLatin1(name));
    auto b = std::make_unique<TimerBinding>(TimerBinding{&t, q});
    const void* key = b.get();
    // One tick at most waits while another handler runs (a box is open): ticks never pile up.
    connect(q, &QTimer::timeout, this, [this, handler, key] {
        gate_.dispatch(
            [this, handler] {
                if (!holdTicks || !holdTicks()) handler();
            },
            key);
    });
    timers_.push_back(std::move(b));
}

void Binder::bindVisible(const bool& visible, QWidget* w, bool revealable) {
    visibles_.push_back(
        std::make_unique<VisibleBinding>(VisibleBinding{&visible, w, visible, revealable}));
}

void Binder::setRevealed(bool revealed) {
    revealed_ = revealed;
    for (auto& b : visibles_) {
        const bool want = *b->visible || (revealed_ && b->revealable);
        if (want != b->shown) {
            b->w->setVisible(want);
            b->shown = want;
        }
    }
}

void Binder::bindCaption(Label& label, QLabel* w) {
    captions_.push_back(std::make_unique<CaptionBinding>(CaptionBinding{&label, w, label.Caption}));
}

QTimer* Binder::timer(const char* name) const {
    for (const auto& t : timers_) {
        if (t->q->objectName() == QLatin1String(name)) return t->q;
    }
    return nullptr;
}

StatusImage Binder::frontImage() const {
    return shownImage_;
}

void Binder::sync() {
    sync(true);
}

void Binder::syncInSight() {
    sync(catchUp_->isActive() && catchUp_->remainingTime() <= kCatchUpMs - kTakeAlongMs);
}

void Binder::followTimers() {
    for (auto& b : timers_) {
        const Timer& t = *b->t;
        if (t.running()) {
            if (!b->q->isActive() || b->q->interval() != t.Interval) b->q->start(t.Interval);
        } else if (b->q->isActive()) {
            b->q->stop();
        }
    }
}

void Binder::sync(bool outOfSightToo) {
    const bool all = first_;
    bool pending = false;
    for (auto& b : lines_) {
        const TextBox& c = *b->box;
        if (b->outOfSight && !outOfSightToo && !all) {
            if (c.Text != b->shown.Text || c.ForeColor != b->shown.ForeColor ||
                c.Visible != b->shown.Visible) {
                pending = true;
            }
            continue;
        }
        if (all || c.Text != b->shown.Text) {
            const QString text = toQt(c.Text);
            if (b->w->text() != text) b->w->setText(text);
        }
        if (all || c.ForeColor != b->shown.ForeColor) b->palettes.apply(b->w, c.ForeColor);
        if (all || c.Visible != b->shown.Visible) b->w->setVisible(c.Visible);
        b->shown = c;
    }
    for (auto& b : plains_) {
        const TextBox& c = *b->box;
        if (all || c.Text != b->shown.Text) {
            b->writing = true;
            const std::string& old = b->shown.Text;
            const bool appended = !all && c.Text.size() > old.size() &&
                                  c.Text.compare(0, old.size(), old) == 0 &&
                                  (old.empty() || old.back() != '\r');
            QTextDocument* doc = b->w->document();
            if (all) {
                b->w->setPlainText(toDisplay(c.Text));
            } else if (appended) {
                // The line the text goes into keeps its shaped glyphs: placing the cursor
                // and painting then reuse them instead of shaping the line again.
                if (QTextLayout* layout = doc->lastBlock().layout()) layout->setCacheEnabled(true);
                QTextCursor cursor(doc);
                cursor.setPosition(doc->characterCount() - 1);
                cursor.insertText(toDisplay(c.Text.substr(old.size())));
                b->w->verticalScrollBar()->setValue(b->w->verticalScrollBar()->maximum());
            } else {
                ReplaceText(*b->w, toDisplay(c.Text));
            }
            b->writing = false;
        }
        if (all || c.ForeColor != b->shown.ForeColor) b->palettes.apply(b->w, c.ForeColor);
        if (all || c.Visible != b->shown.Visible) b->w->setVisible(c.Visible);
        b->shown = c;
    }
    for (auto& b : combos_) {
        const ComboBox& c = *b->box;
        if (all || c.List != b->shown.List || c.ListIndex != b->shown.ListIndex ||
            c.Text != b->shown.Text) {
            showCombo(*b);
        }
    }
    for (auto& b : captions_) {
        if (all || b->label->Caption != b->shown) {
            b->w->setText(toQt(b->label->Caption));
            b->shown = b->label->Caption;
        }
    }
    for (auto& b : visibles_) {
        const bool want = *b->visible || (revealed_ && b->revealable);
        if (all || want != b->shown) {
            b->w->setVisible(want);
            b->shown = want;
        }
    }
    if (all || frm_.statusImage != shownImage_) {
        images_[static_cast<int>(frm_.statusImage)]->raise();
        shownImage_ = frm_.statusImage;
    }
    followTimers();
    first_ = false;
    if (outOfSightToo) {
        catchUp_->stop();
    } else if (pending && !catchUp_->isActive()) {
        catchUp_->start();
    }
}

}  // namespace tq
