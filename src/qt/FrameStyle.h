#pragma once
// The window's drawing of frames, text-box panels and scroll bars (FrameStyle.cpp): frames
// with the caption on the top line as the layout draws them, and kept pictures for the parts
// that repaint at every poll.
#include <QtGlobal>

class QGroupBox;
class QPlainTextEdit;
class QRect;
class QStyle;
class QWidget;

namespace tq {

// Creates the style (owned by root) and puts it on every frame, one-line box and scroll bar
// of a multi-line box under root.
QStyle* InstallFrameStyle(QWidget& root);
// Puts a style made by InstallFrameStyle on the frames and boxes under another widget.
void ApplyFrameStyle(QStyle* style, QWidget& root);
// Where the frame's caption is drawn (in the frame's coordinates).
QRect FrameCaptionRect(const QGroupBox& frame);
// Draws the frame's caption with its letters that much apart (negative: closer), its own
// font and its children's left alone.
void SetFrameCaptionSpacing(QGroupBox& frame, qreal pixels);
qreal FrameCaptionSpacing(const QGroupBox& frame);
// The multi-line box shows whole lines only: the part of its height below the last whole line
// stays empty (the scroll bar reaches the rest); kept as the box is resized.
void ShowWholeLines(QPlainTextEdit& box);

}  // namespace tq
