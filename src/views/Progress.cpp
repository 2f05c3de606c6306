/*
 * Derives the counts of the serial-number reading and writing anew from the window's timers and
 * boxes on each call, and joins them into one line of text; it keeps no state of its own.
 */
#include "views/Progress.h"

#include <algorithm>

#include "link/Numeric.h"
#include "link/Texts.h"

namespace tq {

namespace {

// The box names the next position, so one less has been sent: 6 of 24 gives 5/24, and 25 gives
// 24/24. A box without a number counts as 1, thus nothing done. Raising a negative total to 0
// keeps the clamp's bounds in order.
Progress Counted(const std::string& nextBox, std::int64_t total) {
    total = std::max<std::int64_t>(total, 0);
    const std::int64_t next = WholePartOf(nextBox).value_or(1);
    return {std::clamp<std::int64_t>(next - 1, 0, total), total};
}

std::string Text(TextId what, const Progress& p) {
    return TextOf(what) + std::string(" ") + std::to_string(p.done) + "/" + std::to_string(p.total);
}

}  // namespace

std::optional<Progress> SnReadProgress(const FrmMain& f) {
    if (!f.Timer6.running()) return std::nullopt;
    return Counted(f.txtSensorid2.Text, WholePartOf(f.txtDataLength.Text).value_or(0));
}

std::optional<Progress> SnWriteProgress(const FrmMain& f) {
    if (!f.Timer3.running()) return std::nullopt;
    // After the last frame the writing waits for its reply: every position has been sent.
    if (f.writeEnding) return Progress{std::max<std::int64_t>(f.ChennelNum, 0), f.ChennelNum};
    return Counted(f.txtObjSensorid.Text, f.ChennelNum);
}

std::string ProgressText(const FrmMain& f) {
    std::string text;
    if (const auto r = SnReadProgress(f)) text = Text(TextId::ProgressReading, *r);
    if (const auto w = SnWriteProgress(f)) {
        if (!text.empty()) text += "  ";
        text += Text(TextId::ProgressWriting, *w);
    }
    if (f.Timer2.running() && f.PollingHeldByRun()) text += TextOf(TextId::ProgressPollingHeld);
    return text;
}

}  // namespace tq
