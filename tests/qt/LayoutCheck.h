#pragma once
// Finds texts that do not show whole in a window as this system's fonts draw it: a text wider
// or taller than the place its widget gives it (and not elided with the whole text in its tool
// tip), a widget in front of another's text, a text or a frame's line cut by the edge of a
// container. Widgets out of sight altogether (the layout puts some there on purpose) count
// as not shown.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace tq::test {

namespace layout {

// The widget's rectangle in top's coordinates, cut by every container up to top; empty when
// nothing of it shows.
inline QRect Visible(const QWidget* w, const QWidget* top, QRect r) {
    for (const QWidget* p = w; p && p != top; p = p->parentWidget()) {
        r = r.intersected(p->rect());
        if (r.isEmpty()) return {};
        r.translate(p->pos());
    }
    return r.intersected(top->rect());
}

inline QRect InTop(const QWidget* w, const QWidget* top, const QRect& r) {
    return QRect(w->mapTo(top, r.topLeft()), r.size());
}

inline bool ShownIn(const QWidget* w, const QWidget* top) {
    return w->isVisibleTo(top) && !Visible(w, top, w->rect()).isEmpty();
}

inline bool Elided(const QString& shown, const QWidget* w, const QString& whole) {
    return shown.endsWith(QChar(0x2026)) && w->toolTip().contains(whole.left(shown.size() - 1));
}

// Where the widget draws its text, in its own coordinates; empty for none.
struct TextPlace {
    QRect need;   // the text's own extent
    QRect given;  // the room the widget has for it
    QString text;
};

// The ink of a text as Qt lays it into room: each line's advance across, and from the top of
// the first line's glyphs to the bottom of the last line's (the font's line height holds more
// than the glyphs: a box lower than it still shows a text whole).
inline QRect Ink(const QFontMetrics& fm, const QRect& room, int align, const QString& text) {
    QString t = text;
    t.remove(QLatin1Char('&'));
    const QStringList lines = t.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& l : lines) width = std::max(width, fm.horizontalAdvance(l));
    const int height = static_cast<int>(lines.size()) * fm.lineSpacing() - fm.leading();
    int top = room.top();
    if (align & Qt::AlignVCenter) top = room.top() + (room.height() - height) / 2;
    if (align & Qt::AlignBottom) top = room.bottom() + 1 - height;
    int left = room.left();
    if (align & Qt::AlignHCenter) left = room.left() + (room.width() - width) / 2;
    if (align & Qt::AlignRight) left = room.right() + 1 - width;
    const QRect first = fm.tightBoundingRect(lines.front());
    const QRect last = fm.tightBoundingRect(lines.back());
    const int inkTop = top + fm.ascent() + std::min(first.top(), -fm.xHeight());
    const int inkBottom = top + static_cast<int>(lines.size() - 1) * fm.lineSpacing() +
                          fm.ascent() + std::max(last.bottom(), 0);
    return QRect(QPoint(left, inkTop), QPoint(left + width - 1, inkBottom));
}

// A part of a frame where its style puts it, with the option the frame paints with.
inline QRect FramePart(const QGroupBox* g, QStyle::SubControl part) {
    struct Options : QGroupBox {
        using QGroupBox::initStyleOption;
    };
    QStyleOptionGroupBox opt;
    static_cast<const Options*>(g)->initStyleOption(&opt);
    return g->style()->subControlRect(QStyle::CC_GroupBox, &opt, part, g);
}

inline TextPlace PlaceOf(const QWidget* w) {
    const QFontMetrics fm = w->fontMetrics();
    auto lines = [&](const QString& t, int align, const QRect& room) {
        return Ink(fm, room, align, t);
    };
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty() || !l->pixmap().isNull() || l->textFormat() == Qt::RichText ||
            Qt::mightBeRichText(l->text())) {
            return {};
        }
        const QRect room =
            l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        if (l->wordWrap()) {
            const QRect r = fm.boundingRect(room, Qt::TextWordWrap | l->alignment(), l->text());
            return {r, room, l->text()};
        }
        return {lines(l->text(), static_cast<int>(l->alignment()), room), room, l->text()};
    }
    if (const auto* b = qobject_cast<const QCheckBox*>(w)) {
        if (b->text().isEmpty()) return {};
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const QRect room = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
        return {lines(b->text(), Qt::AlignLeft | Qt::AlignVCenter, room), room, b->text()};
    }
    if (const auto* b = qobject_cast<const QToolButton*>(w)) {
        if (b->text().isEmpty() ||
            (b->toolButtonStyle() == Qt::ToolButtonIconOnly && !b->icon().isNull())) {
            return {};
        }
        // The text is centred on the whole button; the arrow of a menu takes its right edge.
        const QRect whole = b->rect().adjusted(3, 3, -3, -3);
        QRect room = whole;
        if (b->popupMode() == QToolButton::InstantPopup ||
            b->popupMode() == QToolButton::MenuButtonPopup) {
            room.setRight(room.right() -
                          b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, b));
        }
        return {lines(b->text(), Qt::AlignCenter, whole), room, b->text()};
    }
    if (const auto* b = qobject_cast<const QPushButton*>(w)) {
        if (b->text().isEmpty()) return {};
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        return {lines(b->text(), Qt::AlignCenter, room), room, b->text()};
    }
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
        if (g->title().isEmpty()) return {};
        // The title where the style puts it, drawn from the top of that place.
        const QRect label = FramePart(g, QStyle::SC_GroupBoxLabel);
        QFont f = g->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, g->property("tqCaptionSpacing").toReal());
        const QRect need = Ink(QFontMetrics(f), label, Qt::AlignLeft | Qt::AlignTop, g->title());
        return {need, g->rect().adjusted(0, 0, -4, 0), g->title()};
    }
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
        const QString t = e->text().isEmpty() ? e->placeholderText() : e->text();
        if (t.isEmpty() || e->echoMode() != QLineEdit::Normal) return {};
        // A box the operator types into scrolls; only a box that shows a value must fit.
        const QRect room = e->rect().adjusted(4, 1, -4, -1);
        return {Ink(fm, room, static_cast<int>(e->alignment()), t), room, t};
    }
    if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        const QString t = c->currentText();
        if (t.isEmpty()) return {};
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        const QRect room =
            c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        return {Ink(fm, room, Qt::AlignLeft | Qt::AlignVCenter, t), room, t};
    }
    return {};
}

// Whether the line of a frame (where its style draws it) is cut by a container.
inline bool FrameCut(const QGroupBox* g, const QWidget* top) {
    const QRect line = FramePart(g, QStyle::SC_GroupBoxFrame);
    return Visible(g, top, line) != InTop(g, top, line);
}

// Whether o paints after w (in front of it): a child paints after its parent; of two
// widgets, the one whose branch comes later among the children of their common container.
inline bool InFront(const QWidget* o, const QWidget* w) {
    if (w->isAncestorOf(o)) return true;
    const QWidget* a = w;
    while (a->parentWidget() && !a->parentWidget()->isAncestorOf(o)) a = a->parentWidget();
    const QWidget* c = a->parentWidget();
    if (!c) return false;
    const QWidget* b = o;
    while (b->parentWidget() != c) b = b->parentWidget();
    const QObjectList& kids = c->children();
    return kids.indexOf(const_cast<QWidget*>(b)) > kids.indexOf(const_cast<QWidget*>(a));
}

}  // namespace layout

// Every problem found, one line each ("name: text ... why").
inline QStringList LayoutProblems(QWidget* top) {
    using namespace layout;
    QStringList out;
    QList<QWidget*> all = top->findChildren<QWidget*>();
    all.prepend(top);
    auto name = [](const QWidget* w) {
        return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                         : w->objectName();
    };
    for (QWidget* w : all) {
        if (!ShownIn(w, top)) continue;
        // A table's cells: a text wider (or taller) than its cell is drawn short, and then its
        // whole text is in the cell's tool tip.
        if (const auto* table = qobject_cast<const QTableView*>(w); table && table->model()) {
            const QAbstractItemModel* m = table->model();
            const QFontMetrics fm = table->fontMetrics();
            for (int r = 0; r < m->rowCount(); ++r) {
                for (int c = 0; c < m->columnCount(); ++c) {
                    const QModelIndex i = m->index(r, c);
                    const QString text = i.data().toString();
                    if (text.isEmpty() || table->isColumnHidden(c)) continue;
                    const QStringList lines = text.split(QLatin1Char('\n'));
                    int wide = 0;
                    for (const QString& l : lines) wide = std::max(wide, fm.horizontalAdvance(l));
                    const bool fits =
                        wide + 8 <= table->columnWidth(c) &&
                        static_cast<int>(lines.size()) * fm.lineSpacing() <= table->rowHeight(r);
                    if (!fits && i.data(Qt::ToolTipRole).toString() != text) {
                        out << QStringLiteral("%1: cell %2,%3 \"%4\" does not fit")
                                   .arg(w->objectName())
                                   .arg(r)
                                   .arg(c)
                                   .arg(text);
                    }
                }
            }
        }
        // Inner parts, but the text of a message box.
        if (w->objectName().startsWith(QLatin1String("qt_")) &&
            w->objectName() != QLatin1String("qt_msgbox_label")) {
            continue;
        }
        // A frame's line cut by its container.
        if (auto* g = qobject_cast<QGroupBox*>(w); g && w != top && FrameCut(g, top)) {
            out << QStringLiteral("%1: the frame is cut by the edge of its container").arg(name(w));
        }
        // A multi-line box shows whole lines: none cut by the bottom of its viewport.
        if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
            const int line = e->fontMetrics().height();
            const int margin = static_cast<int>(std::ceil(e->document()->documentMargin()));
            const int rest = (e->viewport()->height() - margin) % line;
            // Below the last whole line the document's margin (no ink of the next line in it).
            if (rest > margin) {
                out << QStringLiteral("%1: shows %2 pixels of a line cut at its bottom")
                           .arg(name(w))
                           .arg(rest);
            }
            continue;
        }
        const TextPlace t = PlaceOf(w);
        if (t.text.isEmpty()) continue;
        QString shown = t.text;
        shown.remove(QLatin1Char('&'));
        if (Elided(shown, w, t.text)) continue;
        // Across, the text must fit its room; up and down, the widget (a text may reach into
        // a margin: only the widget's edge cuts it).
        const QRect given(QPoint(t.given.left(), std::min(t.given.top(), 0)),
                          QPoint(t.given.right(), std::max(t.given.bottom(), w->height() - 1)));
        if (!given.contains(t.need)) {
            out << QStringLiteral("%1: \"%2\" needs %3x%4, has %5x%6")
                       .arg(name(w), t.text)
                       .arg(t.need.width())
                       .arg(t.need.height())
                       .arg(t.given.width())
                       .arg(t.given.height());
            continue;
        }
        const QRect text = InTop(w, top, t.need);
        if (Visible(w, top, t.need) != text) {
            out << QStringLiteral("%1: \"%2\" is cut by the edge of its container")
                       .arg(name(w), t.text);
            continue;
        }
        // Another widget in front of the text.
        for (QWidget* o : all) {
            if (o == w || o->isAncestorOf(w) || !ShownIn(o, top) || o->isWindow()) continue;
            if (o->objectName().startsWith(QLatin1String("qt_"))) continue;
            if (w->isAncestorOf(o) && !qobject_cast<QGroupBox*>(w)) continue;  // its own parts
            if (!InFront(o, w)) continue;
            const QRect other = Visible(o, top, o->rect());
            if (!other.intersects(text)) continue;
            // A panel laid over the whole of a frame's contents stands in for them (a view).
            const QWidget* branch = w;
            while (branch->parentWidget() && !branch->parentWidget()->isAncestorOf(o)) {
                branch = branch->parentWidget();
            }
            if (branch != w && other.contains(Visible(branch, top, branch->rect()))) continue;
            // A label's pieces apart (blanks between them leave room for a box) count alone.
            bool piecesClear = false;
            if (const auto* l = qobject_cast<const QLabel*>(w);
                l && l->text().contains(QStringLiteral("  "))) {
                piecesClear = true;
                const QFontMetrics fm = l->fontMetrics();
                const QString whole = l->text();
                // Pieces drawn at places of their own (the window's "将地址       改为").
                const QVariantList at = l->property("tqPiecesAt").toList();
                int from = 0;
                int piece = 0;
                while (from < whole.size()) {
                    while (from < whole.size() && whole[from] == QLatin1Char(' ')) ++from;
                    int to = whole.indexOf(QStringLiteral("  "), from);
                    if (to < 0) to = static_cast<int>(whole.size());
                    if (to > from) {
                        const int x = piece < at.size()
                                          ? at[piece].toInt()
                                          : t.need.left() + fm.horizontalAdvance(whole.left(from));
                        ++piece;
                        const QRect piece(x, t.need.top(),
                                          fm.horizontalAdvance(whole.mid(from, to - from)),
                                          t.need.height());
                        if (other.intersects(InTop(w, top, piece))) piecesClear = false;
                    }
                    from = to;
                }
            }
            if (!piecesClear) {
                out << QStringLiteral("%1: \"%2\" is covered by %3").arg(name(w), t.text, name(o));
                break;
            }
        }
    }
    return out;
}

}  // namespace tq::test
