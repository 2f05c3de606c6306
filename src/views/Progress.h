#pragma once
// The progress of the automatic serial-number reading (Timer6) and writing (Timer3), read off
// the window's state: the position boxes move on as each request is sent.
#include <cstdint>
#include <optional>
#include <string>

#include "app/FrmMain.h"

namespace tq {

struct Progress {
    std::int64_t done = 0;   // positions sent
    std::int64_t total = 0;  // positions the run covers
};

// While Timer6 runs: positions 1 to the data length are read, txtSensorid2 names the next.
std::optional<Progress> SnReadProgress(const FrmMain& f);
// While Timer3 runs: entries 1 to ChennelNum are written, txtObjSensorid names the next.
std::optional<Progress> SnWriteProgress(const FrmMain& f);
// "读取序列号 5/24", "写入序列号 3/24", and while cyclic polling is on, that its ticks are held
// until the end; empty while neither runs.
std::string ProgressText(const FrmMain& f);

}  // namespace tq
