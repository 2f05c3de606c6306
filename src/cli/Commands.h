#pragma once
// The commands of tq4710k-cli, each driving the window's handlers on an open session.
#include "cli/Session.h"
#include "recording/TemperatureCsv.h"
#include "records/RecordStore.h"

namespace tq::cli {

// Runs the command of the session's invocation; returns the exit code. A command that keeps
// a production record keeps it in store.
int RunCommand(Session& s, records::RecordStore* store);

// Prints one line of results on stdout. Once stdout cannot take more, nothing more is printed;
// a write error other than a reader that went away (a full disk) then fails the command (exit 1,
// the reason named) when RunCommand ends.
void PrintLine(const std::string& line);

// Hands SIGINT and SIGTERM (and Ctrl+Break on Windows) to the handler: a command that runs
// until it is stopped (poll, scan) ends at its next step.
void CatchStopSignals(void (*handler)(int));

// Prints a whole text on stdout (the listing of records, the manual, the version) and returns
// code, or 1 after naming the reason when stdout cannot take it (a full disk); a reader that
// went away is no error.
int PrintText(const std::string& text, int code);

// The stop signals of a poll: CatchPollStopSignals hands them to the poll's own handler,
// StopRequested tells whether one came since and StopSignal which.
void CatchPollStopSignals();
bool StopRequested();
int StopSignal();
// poll --csv: starts the recording (a row that waits for a device or pipe gives up at a stop
// signal); the exit code when it cannot be started, named on stderr.
std::optional<int> StartCsv(TemperatureRecording& csv, const PollOptions& o);
// Whether stdout can take no more lines (a reader that went away, a full disk).
bool StdoutClosed();

}  // namespace tq::cli
