#pragma once
// poll of several modules on one line (several addresses, --bus FILE), or with the sensor file,
// alarms or JSON: the line scheduler polls them in turn, the watch keeps each value's state and
// the alarms.
#include "cli/Session.h"

namespace tq::cli {

// Whether a poll goes through the line scheduler: several addresses, --bus, --sensors,
// --alarms or --json.
bool WantsBus(const Invocation& inv);
int PollBus(Session& s);

}  // namespace tq::cli
