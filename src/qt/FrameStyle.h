#pragma once
// The window's drawing of frames, text-box panels and scroll bars (FrameStyle.cpp): frames
// with the caption on the top line as the layout draws them, and kept pictures for the parts
// that repaint at every poll.
class QStyle;
class QWidget;

namespace tq {

// Creates the style (owned by root) and puts it on every frame, one-line box and scroll bar
// of a multi-line box under root.
QStyle* InstallFrameStyle(QWidget& root);
// Puts a style made by InstallFrameStyle on the frames and boxes under another widget.
void ApplyFrameStyle(QStyle* style, QWidget& root);

}  // namespace tq
