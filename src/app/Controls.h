#pragma once
// The window's controls as plain data. The front end copies these onto its widgets after
// each event and copies the operator's edits back.
#include <cstdint>
#include <string>
#include <vector>

namespace tq {

using Color = std::uint32_t;  // 0xRRGGBB
inline constexpr Color kBlack = 0x000000;
inline constexpr Color kRed = 0xFF0000;

struct TextBox {
    std::string Text;
    bool Visible = true;
    Color ForeColor = kBlack;
};

struct Label {
    std::string Caption;
};

// A combo box: the entries, the selected entry (-1: none) and the text shown.
struct ComboBox {
    std::vector<std::string> List;
    int ListIndex = -1;
    std::string Text;
};

struct PictureBox {
    bool Visible = true;
};

struct Frame {
    bool Visible = true;
};

// A timer ticks every Interval ms while Enabled and Interval > 0.
struct Timer {
    int Interval = 0;
    bool Enabled = true;
    bool running() const { return Enabled && Interval > 0; }
};

// The status images stacked in one place; the one in front is shown.
enum class StatusImage { imgNotConnected, ImgYellow, imgConnected };

}  // namespace tq
