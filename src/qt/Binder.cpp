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

namespace tq {

namespace {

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
    bool shown;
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

template <class W>
W* Binder::widget(const char* name) const {
    W* w = root_.findChild<W*>(QString::fromLatin1(name));
    if (!w) qFatal("the form has no widget %s", name);
    return w;
}

Binder::Binder(FrmMain& frm, QWidget& root, EventGate& gate)
    : QObject(&root), frm_(frm), root_(root), gate_(gate), catchUp_(new QTimer(this)) {
    // Widgets out of sight follow a little later, in one go: the temperature boxes below the
    // panel's edge change colour twice at every poll.
    catchUp_->setSingleShot(true);
    catchUp_->setInterval(250);
    connect(catchUp_, &QTimer::timeout, this, [this] { sync(); });
    // "串口设置"
    bindCombo(frm.Combo1, "Combo1", [&frm](int i) { frm.SelectCombo1(i); });
    bindCombo(frm.Combo2, "Combo2", [&frm](int i) { frm.SelectCombo2(i); });
    bindButton("cmdCom", [&frm] { frm.cmdCom_Click(); });
    // "运行状态指示"
    images_[0] = widget<QWidget>("imgNotConnected");
    images_[1] = widget<QWidget>("ImgYellow");
    images_[2] = widget<QWidget>("imgConnected");
    bindCaption(frm.lblErrCounter, "lblErrCounter");
    bindCaption(frm.lblCounter, "lblCounter");
    // "MODBUS设置"
    bindLine(frm.txtStationID, "txtStationID");
    bindLine(frm.txtFunID, "txtFunID");
    bindLine(frm.txtStartID, "txtStartID");
    bindLine(frm.txtDataLength, "txtDataLength");
    // "观察窗"
    bindVisible(frm.PictureShow.Visible, "PictureShow");
    for (int i = 0; i < kSensorCount; ++i) {
        const std::string name = "txtValue_" + std::to_string(i);
        bindLine(frm.txtValue[static_cast<std::size_t>(i)], name.c_str());
    }
    bindPlain(frm.TXTSN, "TXTSN");
    // "数据查询操作"
    bindLine(frm.txtTimerSet, "txtTimerSet");
    bindButton("comDoOnce", [&frm] { frm.comDoOnce_Click(); });
    bindButton("cmdOneM", [&frm] { frm.cmdOneM_Click(); });
    bindButton("cmdStopOnce", [&frm] { frm.cmdStopOnce_Click(); });
    bindTimer(frm.Timer2, "Timer2", [&frm] { frm.Timer2_Timer(); });
    // "二次开发命令观察窗口"
    bindLine(frm.txtCommand, "txtCommand");
    bindPlain(frm.txtState, "txtState");
    // "设备ID修改操作(子功能号0x0B )"
    bindLine(frm.txtSetID[0], "txtSetID_0");
    bindLine(frm.txtSetID[1], "txtSetID_1");
    bindButton("cmdChangeID", [&frm] { frm.cmdChangeID_Click(); });
    bindButton("cmdReadAdd", [&frm] { frm.cmdReadAdd_Click(); });
    // "传感器操作区" and its frames
    bindVisible(frm.fraSensorArea.Visible, "fraSensorArea");
    bindVisible(frm.fraIdentify.Visible, "fraIdentify");
    bindVisible(frm.fraSerialNumbers.Visible, "fraSerialNumbers");
    bindVisible(frm.fraWrite.Visible, "fraWrite");
    bindLine(frm.txtSensorReadID, "txtSensorReadID");
    bindButton("cmdAutoInput", [&frm] { frm.cmdAutoInput_Click(); });
    bindLine(frm.txtSensorid2, "txtSensorid2");
    bindButton("cmdReadSensorID", [&frm] { frm.cmdReadSensorID_Click(); });
    bindButton("cmdReadSNAll", [&frm] { frm.cmdReadSNAll_Click(); });
    bindButton("cmdSaveSn", [&frm] { frm.cmdSaveSn_Click(); });
    bindTimer(frm.Timer6, "Timer6", [&frm] { frm.Timer6_Timer(); });
    bindLine(frm.txtObjSensorid, "txtObjSensorid");
    for (int i = 0; i < 8; ++i) {
        const std::string name = "txtSenseSn_" + std::to_string(i);
        bindLine(frm.txtSenseSn[static_cast<std::size_t>(i)], name.c_str());
    }
    bindButton("cmdFirst", [&frm] { frm.cmdFirst_Click(); });
    bindButton("cmdWriteNext", [&frm] { frm.cmdWriteNext_Click(); });
    bindButton("cmdOpenFile", [&frm] { frm.cmdOpenFile_Click(); });
    bindButton("cmdWriteAllSn", [&frm] { frm.cmdWriteAllSn_Click(); });
    bindButton("cmdStopWrite", [&frm] { frm.cmdStopWrite_Click(); });
    bindButton("cmdAutoSearch", [&frm] { frm.cmdAutoSearch_Click(); });
    bindVisible(frm.cmdAutoSearchVisible, "cmdAutoSearch");
    bindTimer(frm.Timer3, "Timer3", [&frm] { frm.Timer3_Timer(); });
}

Binder::~Binder() = default;

void Binder::bindLine(TextBox& box, const char* name) {
    auto b = std::make_unique<LineBinding>(LineBinding{&box, widget<QLineEdit>(name), box});
    LineBinding* p = b.get();
    p->outOfSight = OutOfSight(p->w, &root_);
    connect(p->w, &QLineEdit::textEdited, this, [p](const QString& text) {
        p->box->Text = fromQt(text);
        p->shown.Text = p->box->Text;
    });
    lines_.push_back(std::move(b));
}

void Binder::bindPlain(TextBox& box, const char* name) {
    auto b = std::make_unique<PlainBinding>(PlainBinding{&box, widget<QPlainTextEdit>(name), box});
    PlainBinding* p = b.get();
    connect(p->w, &QPlainTextEdit::textChanged, this, [p] {
        if (p->writing) return;
        p->box->Text = fromDisplay(p->w->toPlainText());
        p->shown.Text = p->box->Text;
    });
    plains_.push_back(std::move(b));
}

void Binder::bindCombo(ComboBox& box, const char* name, std::function<void(int)> select) {
    QComboBox* w = widget<QComboBox>(name);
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

void Binder::bindButton(const char* name, std::function<void()> handler) {
    QAbstractButton* w = widget<QAbstractButton>(name);
    connect(w, &QAbstractButton::clicked, this, [this, handler] { gate_.dispatch(handler); });
}

void Binder::bindTimer(Timer& t, const char* name, std::function<void()> handler) {
    auto* q = new QTimer(this);
    q->setObjectName(QString::fromLatin1(name));
    auto b = std::make_unique<TimerBinding>(TimerBinding{&t, q});
    const void* key = b.get();
    // One tick at most waits while another handler runs (a box is open): ticks never pile up.
    connect(q, &QTimer::timeout, this, [this, handler, key] { gate_.dispatch(handler, key); });
    timers_.push_back(std::move(b));
}

void Binder::bindVisible(const bool& visible, const char* name) {
    visibles_.push_back(
        std::make_unique<VisibleBinding>(VisibleBinding{&visible, widget<QWidget>(name), visible}));
}

void Binder::bindCaption(Label& label, const char* name) {
    captions_.push_back(std::make_unique<CaptionBinding>(
        CaptionBinding{&label, widget<QLabel>(name), label.Caption}));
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
    sync(false);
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
            if (appended) {
                // The line the text goes into keeps its shaped glyphs: placing the cursor
                // and painting then reuse them instead of shaping the line again.
                QTextDocument* doc = b->w->document();
                if (QTextLayout* layout = doc->lastBlock().layout()) layout->setCacheEnabled(true);
                QTextCursor cursor(doc);
                cursor.movePosition(QTextCursor::End);
                cursor.insertText(toDisplay(c.Text.substr(old.size())));
                b->w->verticalScrollBar()->setValue(b->w->verticalScrollBar()->maximum());
            } else {
                b->w->setPlainText(toDisplay(c.Text));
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
        if (all || *b->visible != b->shown) {
            b->w->setVisible(*b->visible);
            b->shown = *b->visible;
        }
    }
    if (all || frm_.statusImage != shownImage_) {
        images_[static_cast<int>(frm_.statusImage)]->raise();
        shownImage_ = frm_.statusImage;
    }
    for (auto& b : timers_) {
        const Timer& t = *b->t;
        if (t.running()) {
            if (!b->q->isActive() || b->q->interval() != t.Interval) b->q->start(t.Interval);
        } else if (b->q->isActive()) {
            b->q->stop();
        }
    }
    first_ = false;
    if (outOfSightToo) {
        catchUp_->stop();
    } else if (pending && !catchUp_->isActive()) {
        catchUp_->start();
    }
}

}  // namespace tq
