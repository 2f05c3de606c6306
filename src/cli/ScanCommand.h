#pragma once
// tq4710k-cli scan: the module scan of the core in a loop around the POSIX port's pump.
#include "cli/Session.h"

namespace tq::cli {

// Runs the scan of the session's invocation; the exit code (0: a module answered, 1: none).
int Scan(Session& s);

}  // namespace tq::cli
