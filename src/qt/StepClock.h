#pragma once
// The clock of a step machine of the core on the window's event loop (the module scan, the line
// scheduler): a single-shot timer started for the machine's next wakeAt (at once when it has
// none), at most a minute ahead.
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <optional>

namespace tq {

inline void ArmStepClock(QTimer& clock, std::optional<std::chrono::steady_clock::time_point> wake) {
    if (!wake) {
        clock.start(0);
        return;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*wake - std::chrono::steady_clock::now());
    clock.start(static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000)));
}

}  // namespace tq
