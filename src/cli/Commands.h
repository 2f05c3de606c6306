#pragma once
// The commands of tq4710k-cli, each driving the window's handlers on an open session.
#include "cli/Session.h"

namespace tq::cli {

// Runs the command of the session's invocation; returns the exit code.
int RunCommand(Session& s);

}  // namespace tq::cli
