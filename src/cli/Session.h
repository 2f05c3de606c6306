#pragma once
// One run of the command-line tool: the port (or a simulated module), the window's state on
// it, and the exchange of one request with the module under a time-out and retries.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FrmMain.h"
#include "cli/CliOptions.h"
#include "cli/LinePort.h"
#include "cli/RttStats.h"
#include "link/PumpedCommPort.h"
#include "link/ReplyMatch.h"

namespace tq::sim {
class PtyServer;
}

namespace tq::cli {

// Message boxes go to the tool: each one is kept for the command to report; the open dialog
// answers with the file the command names.
class CliDialogs : public Dialogs {
  public:
    std::vector<MsgBoxRequest> boxes;
    std::optional<std::string> openName;

    MsgResult msgBox(const MsgBoxRequest& box) override {
        boxes.push_back(box);
        return MsgResult::Ok;
    }
    std::optional<std::string> showSave(const FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> showOpen(const FileDialogRequest&) override { return openName; }
};

// How one request ended.
struct Exchange {
    enum class Outcome {
        Ok,            // the reply to the request, whole with a good CRC, decoded by the window
        NoReply,       // no reply to the request within the time-out
        EchoOnly,      // only the echo of the request came back within the time-out
        BadCrc,        // the reply's CRC does not match
        Exception,     // the module refused the request with a Modbus exception (reply)
        Refused,       // the window refused the input; nothing was sent
        PortGone,      // the port closed (the device vanished)
        RecordFailed,  // the record could not be begun; the frame was held back, nothing sent
    };
    Outcome outcome = Outcome::NoReply;
    std::chrono::microseconds rtt{0};
    Bytes reply;                       // the reply (BadCrc: the damaged one; Exception: it)
    std::vector<MsgBoxRequest> boxes;  // the window's message boxes (Refused)
    std::string problem;               // what went wrong, in English
};

class Session {
  public:
    explicit Session(const Invocation& inv);
    ~Session();

    // Finds and opens the port (or starts the simulated module). On failure prints the reason
    // and returns the exit code (2 bad input, 3 port); 0 when ready.
    int open();
    // Ends the run on the line: waits out late replies (see exchange) and writes the rest of
    // the journal. Run at the end of a command; the destructor runs it when nobody did.
    void finish();

    FrmMain& frm() { return *frm_; }
    LinePort& port() { return *line_; }
    CliDialogs& dialogs() { return dialogs_; }
    const Invocation& inv() const { return inv_; }
    const std::string& device() const { return device_; }
    // The port as the operator named it: --port, COMn of comm.set, or "simulated".
    const std::string& portName() const { return portName_; }

    // The shape of the reply that answers a request (the bytes sent).
    using ShapeOf = std::function<ReplyShape(const Bytes& request)>;

    // Runs send (which clicks a handler of the window) and waits for the reply that answers
    // the request it sent: only that reply reaches the window, which decodes it. The echo of
    // the request is skipped; other frames are discarded and counted, and the wait goes on.
    // Resends (by running send again) up to --retries times when no reply came in time or it
    // was damaged; a Modbus exception from the module is its answer, never sent again. Every
    // attempt is counted below.
    Exchange exchange(const std::function<void()>& send, const ShapeOf& shapeOf);

    // Counts over all attempts of all exchanges.
    std::uint64_t framesSent = 0;
    std::uint64_t replies = 0;
    std::uint64_t damaged = 0;
    std::uint64_t timeouts = 0;
    std::uint64_t mismatched = 0;  // whole frames that did not answer the request
    std::uint64_t exceptions = 0;  // requests the module refused with a Modbus exception
    RttStats rtt;                  // the round trips of the replies, in bounded space
    std::uint64_t outages = 0;     // poll --reconnect: times the device went and came back
    std::int64_t outageMicros = 0;

    // Prints a message of the tool on stderr ("tq4710k-cli: ..."; another program on the
    // same sessions names itself with SetProgramName).
    static void Error(const std::string& text);
    static void SetProgramName(const char* name);
    // The last message Error printed (a failed command's record keeps it).
    static const std::string& LastError();

  private:
    Exchange attempt(const std::function<void()>& send, const ShapeOf& shapeOf);
    // Why the port closed under the tool (errorBefore: the port's error before the attempt).
    std::string goneReason(const std::string& errorBefore) const;
    // The silence after which a line counts as quiet: the longer of 20 ms and four characters.
    std::chrono::steady_clock::duration quietTime() const;
    // Modbus RTU frames are kept apart by 3.5 characters of silence on the line: waits until
    // that long after the last byte received before a request goes out.
    void waitInterFrameSilence();
    std::optional<std::chrono::steady_clock::time_point> lastReceived_;
    // Drops what comes on the line until it has been quiet for `quiet`, within `limit`.
    void drainUntilQuiet(std::chrono::steady_clock::duration quiet,
                         std::chrono::steady_clock::duration limit);
    // Waits up to `until` for bytes on the line and appends them to rx (drops them when rx is
    // nullptr); false when nothing came.
    bool waitForBytes(std::chrono::steady_clock::time_point until, RxBuffer* rx);
    // After an exchange that was not answered at once, replies to its earlier attempts may
    // still be on their way: before the next request, the line must have been quiet this long
    // (at most `limit` in all).
    struct Settle {
        std::chrono::steady_clock::duration quiet, limit;
    };
    std::optional<Settle> settle_;

    Invocation inv_;
    std::string device_;
    std::string portName_;
#ifndef _WIN32
    std::unique_ptr<sim::PtyServer> sim_;
#endif
    std::unique_ptr<PumpedCommPort> port_;  // PosixCommPort, WinCommPort or the simulated one
    std::unique_ptr<LinePort> line_;
    CliDialogs dialogs_;
    std::unique_ptr<FrmMain> frm_;
};

}  // namespace tq::cli
