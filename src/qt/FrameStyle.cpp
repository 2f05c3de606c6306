#include "FrameStyle.h"

#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace tq {

namespace {
constexpr const char* kCaptionSpacing = "tqCaptionSpacing";
}  // namespace

namespace {

// Frames as the layout draws them: the caption sits on the frame's top line, a little in
// from the left, and the line runs through the middle of the caption's height.
//
// The boxes in front of the frames repaint at every poll, and each time their frame paints
// the part behind them; measuring the caption again each time would cost more than all the
// rest of a poll. The places of a frame's parts are kept, and a caption outside the part
// being painted is not drawn.
class FrameStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                         const QWidget* w) const override {
        if (cc != CC_GroupBox) return QProxyStyle::subControlRect(cc, opt, sc, w);
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(opt);
        if (!box || !w) return frameRect(opt, sc, w);
        PlaceKey key = placeKey(*box, sc, w);
        if (const auto it = places_.find(key); it != places_.end()) return it->second;
        const QRect r = frameRect(opt, sc, w);
        if (places_.size() > 1024) places_.clear();  // the frames were resized many times
        places_.emplace(std::move(key), r);
        return r;
    }

    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                            const QWidget* w) const override {
        if (cc == CC_ScrollBar) {
            if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(opt)) {
                drawScrollBar(*bar, p, w);
                return;
            }
        }
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(opt);
        if (cc != CC_GroupBox || !box || box->text.isEmpty()) {
            QProxyStyle::drawComplexControl(cc, opt, p, w);
            return;
        }
        QStyleOptionGroupBox part = *box;
        const QRect label = subControlRect(cc, opt, SC_GroupBoxLabel, w).adjusted(-2, 0, 2, 0);
        const QRect frame = subControlRect(cc, opt, SC_GroupBoxFrame, w);
        // Only the part being painted needs drawing: a box in front of the frame repaints
        // inside the frame's line, away from the caption.
        const bool known = w && w == painting_;
        const QRegion line = QRegion(frame).subtracted(frame.adjusted(3, 3, -3, -3));
        // The line, except behind the caption.
        part.subControls = box->subControls & SC_GroupBoxFrame;
        if (part.subControls && (!known || paintRegion_.intersects(line))) {
            p->save();
            p->setClipRegion(QRegion(opt->rect).subtracted(label));
            QProxyStyle::drawComplexControl(cc, &part, p, w);
            p->restore();
        }
        part.subControls = box->subControls & ~SC_GroupBoxFrame;
        // The caption's glyphs cover fewer rows than its line: the boxes just below the
        // caption repaint at every poll without drawing it.
        const QRect ink = subControlRect(cc, opt, kCaptionInk, w).adjusted(-6, 0, 6, 0);
        if (known && !paintRegion_.intersects(ink)) {
            part.subControls &= ~SC_GroupBoxLabel;
        }
        if (part.subControls & (SC_GroupBoxLabel | SC_GroupBoxCheckBox)) {
            const QVariant spacing = w ? w->property(kCaptionSpacing) : QVariant();
            if (spacing.isValid()) {
                p->save();
                QFont f = p->font();
                f.setLetterSpacing(QFont::AbsoluteSpacing, spacing.toReal());
                p->setFont(f);
            }
            QProxyStyle::drawComplexControl(cc, &part, p, w);
            if (spacing.isValid()) p->restore();
        }
    }

    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p,
                       const QWidget* w) const override {
        if (pe == PE_PanelLineEdit) {
            drawPanel(opt, p, w);
            return;
        }
        if (pe != PE_FrameGroupBox) {
            QProxyStyle::drawPrimitive(pe, opt, p, w);
            return;
        }
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(opt->palette.color(QPalette::Mid), 1.0));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(opt->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2.0, 2.0);
        p->restore();
    }

    // Installed on the frames: notes the part of the frame about to be painted.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painting_ = static_cast<const QWidget*>(watched);
            paintRegion_ = static_cast<QPaintEvent*>(event)->region();
        }
        return QProxyStyle::eventFilter(watched, event);
    }

  private:
    static constexpr int kIndent = 6;
    // The rows that the caption's glyphs cover, across its place (a part of the frame kept
    // with the others).
    static constexpr SubControl kCaptionInk = SC_CustomBase;

    // The panel of a text box, drawn once for each size, colours and state: the temperature
    // box repaints twice at every poll.
    void drawPanel(const QStyleOption* opt, QPainter* p, const QWidget* w) const {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(opt);
        if (!frame || !p->device() || p->transform().type() > QTransform::TxTranslate) {
            QProxyStyle::drawPrimitive(PE_PanelLineEdit, opt, p, w);
            return;
        }
        QString colours;
        if (!solidColours(opt->palette, &colours)) {
            QProxyStyle::drawPrimitive(PE_PanelLineEdit, opt, p, w);
            return;
        }
        const qreal dpr = p->device()->devicePixelRatioF();
        const PanelKey key{opt->rect.width(),
                           opt->rect.height(),
                           colours,
                           static_cast<uint>(opt->state),
                           frame->lineWidth,
                           frame->midLineWidth,
                           static_cast<uint>(frame->features),
                           static_cast<int>(opt->direction),
                           dpr};
        auto it = panels_.find(key);
        if (it == panels_.end()) {
            QPixmap pm(opt->rect.size() * dpr);
            pm.setDevicePixelRatio(dpr);
            pm.fill(Qt::transparent);
            QPainter pp(&pm);
            QStyleOptionFrame moved = *frame;
            moved.rect.moveTopLeft(QPoint(0, 0));
            QProxyStyle::drawPrimitive(PE_PanelLineEdit, &moved, &pp, w);
            pp.end();
            if (panels_.size() > 256) panels_.clear();  // boxes resized or restyled often
            it = panels_.emplace(key, pm).first;
        }
        p->drawPixmap(opt->rect.topLeft(), it->second);
    }

    using PanelKey = std::tuple<int, int, QString, uint, int, int, uint, int, qreal>;
    mutable std::map<PanelKey, QPixmap> panels_;

    // The colours of the palette as they stand, false when one is not a plain colour (a
    // box's palette is a new one after each change of its fore colour, with the same colours).
    static bool solidColours(const QPalette& palette, QString* colours) {
        const QPalette::ColorGroup group = palette.currentColorGroup();
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const QBrush& b = palette.brush(group, static_cast<QPalette::ColorRole>(role));
            if (b.style() != Qt::SolidPattern && b.style() != Qt::NoBrush) return false;
            *colours += QString::number(b.style() == Qt::NoBrush ? 0u : b.color().rgba(), 16);
            *colours += QLatin1Char(',');
        }
        return true;
    }

    // A scroll bar, drawn once for each size, place of the handle, colours and state: the
    // reply box's bar changes at every poll between two looks.
    void drawScrollBar(const QStyleOptionSlider& bar, QPainter* p, const QWidget* w) const {
        QString colours;
        if (!p->device() || p->transform().type() > QTransform::TxTranslate ||
            !solidColours(bar.palette, &colours)) {
            QProxyStyle::drawComplexControl(CC_ScrollBar, &bar, p, w);
            return;
        }
        const qreal dpr = p->device()->devicePixelRatioF();
        BarKey key{bar.rect.width(),
                   bar.rect.height(),
                   std::move(colours),
                   static_cast<uint>(bar.state),
                   static_cast<uint>(bar.subControls),
                   static_cast<uint>(bar.activeSubControls),
                   static_cast<int>(bar.orientation) * 4 + (bar.upsideDown ? 2 : 0) +
                       (bar.direction == Qt::RightToLeft ? 1 : 0),
                   bar.minimum,
                   bar.maximum,
                   bar.sliderPosition,
                   bar.sliderValue,
                   bar.singleStep,
                   bar.pageStep,
                   dpr};
        auto it = bars_.find(key);
        if (it == bars_.end()) {
            QPixmap pm(bar.rect.size() * dpr);
            pm.setDevicePixelRatio(dpr);
            pm.fill(Qt::transparent);
            QPainter pp(&pm);
            QStyleOptionSlider moved = bar;
            moved.rect.moveTopLeft(QPoint(0, 0));
            QProxyStyle::drawComplexControl(CC_ScrollBar, &moved, &pp, w);
            pp.end();
            if (bars_.size() > 256) bars_.clear();  // long texts scrolled through
            it = bars_.emplace(std::move(key), pm).first;
        }
        p->drawPixmap(bar.rect.topLeft(), it->second);
    }

    using BarKey =
        std::tuple<int, int, QString, uint, uint, uint, int, int, int, int, int, int, int, qreal>;
    mutable std::map<BarKey, QPixmap> bars_;

    QRect frameRect(const QStyleOptionComplex* opt, SubControl sc, const QWidget* w) const {
        if (sc == kCaptionInk) {
            const QRect label = frameRect(opt, SC_GroupBoxLabel, w);
            const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(opt);
            if (!box || !w || box->text.isEmpty()) return label;
            // Drawn from the top of its place: the baseline lies an ascent below it.
            const QRect glyphs = captionGlyphs(box->text, *w);
            return {label.left(), label.top() + w->fontMetrics().ascent() + glyphs.top(),
                    label.width(), glyphs.height()};
        }
        QRect r = QProxyStyle::subControlRect(CC_GroupBox, opt, sc, w);
        // A font whose line holds room above its glyphs (the CJK fonts) would put the caption
        // onto the frame's first row: the caption goes up by that room, its glyphs at the top.
        int lift = 0;
        if (const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(opt);
            box && w && !box->text.isEmpty()) {
            lift = std::max(0, w->fontMetrics().ascent() + captionGlyphs(box->text, *w).top() - 1);
        }
        if (sc == SC_GroupBoxLabel) return r.translated(kIndent, -lift);
        if (sc == SC_GroupBoxFrame) {
            const QRect label = QProxyStyle::subControlRect(CC_GroupBox, opt, SC_GroupBoxLabel, w);
            r.setTop(label.translated(0, -lift).center().y());
            // A frame that reaches beyond its container (the layout puts one beyond the
            // window's edge) has its line along the container's edge: closed, not cut.
            if (w && w->parentWidget() && !w->isWindow()) {
                const QRect room(-w->pos(), w->parentWidget()->size());
                r.setRight(std::min(r.right(), room.right()));
                r.setBottom(std::min(r.bottom(), room.bottom()));
            }
        }
        return r;
    }

    // The bounds of a caption's glyphs from its baseline, measured once for each text and
    // font: the frames' parts are placed anew whenever a frame's state changes.
    QRect captionGlyphs(const QString& text, const QWidget& w) const {
        auto key = std::make_pair(text, w.font());
        if (const auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
        const QRect r = w.fontMetrics().tightBoundingRect(text);
        if (glyphs_.size() > 256) glyphs_.clear();  // captions changed many times
        glyphs_.emplace(std::move(key), r);
        return r;
    }

    mutable std::map<std::pair<QString, QFont>, QRect> glyphs_;

    // Everything the places of a frame's parts depend on.
    using PlaceKey = std::tuple<int, int, int, int, int, QString, QFont, uint, uint, int, int, int,
                                int, uint, int, int, int, int>;
    static PlaceKey placeKey(const QStyleOptionGroupBox& box, SubControl sc, const QWidget* w) {
        return {static_cast<int>(sc), box.rect.x(), box.rect.y(), box.rect.width(),
                box.rect.height(), box.text, w->font(), static_cast<uint>(box.subControls),
                static_cast<uint>(box.features), static_cast<int>(box.textAlignment), box.lineWidth,
                box.midLineWidth, static_cast<int>(box.direction), static_cast<uint>(box.state),
                // The container's edges, where the frame's line is cut.
                w->pos().x(), w->pos().y(), w->parentWidget() ? w->parentWidget()->width() : 0,
                w->parentWidget() ? w->parentWidget()->height() : 0};
    }

    mutable std::map<PlaceKey, QRect> places_;
    const QWidget* painting_ = nullptr;
    QRegion paintRegion_;
};

}  // namespace

QRect FrameCaptionRect(const QGroupBox& frame) {
    struct Options : QGroupBox {
        using QGroupBox::initStyleOption;
    };
    QStyleOptionGroupBox opt;
    static_cast<const Options&>(frame).initStyleOption(&opt);
    return frame.style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel,
                                         &frame);
}

void SetFrameCaptionSpacing(QGroupBox& frame, qreal pixels) {
    frame.setProperty(kCaptionSpacing, pixels);
    frame.update();
}

qreal FrameCaptionSpacing(const QGroupBox& frame) {
    return frame.property(kCaptionSpacing).toReal();
}

namespace {

class WholeLines : public QObject {
  public:
    explicit WholeLines(QPlainTextEdit& box) : QObject(&box), box_(box) { apply(); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::FontChange) apply();
        return false;
    }

  private:
    struct Margins : QPlainTextEdit {
        using QAbstractScrollArea::setViewportMargins;
    };
    void apply() {
        const int line = QFontMetrics(box_.font()).height();
        const int margin = static_cast<int>(std::ceil(box_.document()->documentMargin()));
        const int inner = box_.contentsRect().height();
        // The document's margin above the first line and below the last (a line that ends at
        // the viewport's very edge counts as not in sight, and the box would scroll to it).
        const int lines = std::max(1, (inner - 2 * margin) / line);
        const int bottom = std::max(0, inner - 2 * margin - lines * line);
        if (bottom != bottom_) {
            bottom_ = bottom;
            static_cast<Margins&>(box_).setViewportMargins(0, 0, 0, bottom);
        }
    }
    QPlainTextEdit& box_;
    int bottom_ = -1;
};

}  // namespace

void ShowWholeLines(QPlainTextEdit& box) {
    box.installEventFilter(new WholeLines(box));
}

QStyle* InstallFrameStyle(QWidget& root) {
    auto* frames = new FrameStyle;
    frames->setParent(&root);
    ApplyFrameStyle(frames, root);
    return frames;
}

void ApplyFrameStyle(QStyle* style, QWidget& root) {
    auto apply = [style](QWidget* w) { w->setStyle(style); };
    for (QGroupBox* g : root.findChildren<QGroupBox*>()) {
        apply(g);
        g->installEventFilter(style);
    }
    for (QLineEdit* e : root.findChildren<QLineEdit*>()) apply(e);
    for (QPlainTextEdit* e : root.findChildren<QPlainTextEdit*>()) apply(e->verticalScrollBar());
}

}  // namespace tq
