#pragma once
// The commands of tq4710k-cli, each driving the window's handlers on an open session.
#include "cli/Session.h"
#include "records/RecordStore.h"

namespace tq::cli {

// Runs the command of the session's invocation; returns the exit code. A command that keeps
// a production record keeps it in store.
int RunCommand(Session& s, records::RecordStore* store);

}  // namespace tq::cli
