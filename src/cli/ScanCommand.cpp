/*
 * Runs a module scan on the session's port and reports it as it goes. Scan() turns the command's
 * options into those of the scan, sets the callbacks for modules, damaged replies and traffic,
 * then alternates between pumping the port up to the next wake time and ticking the scan. A stop
 * signal only sets a flag, which the loop turns into a cancel. The progress bar shares the
 * terminal with the results, so it is cleared before a line is printed and drawn again after it.
 */
#include "cli/ScanCommand.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include "app/Traffic.h"
#include "cli/Commands.h"
#include "link/TcpAddress.h"
#include "scan/ModuleScan.h"

namespace tq::cli {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kDefaultMarginMs = 20;

// Atomic and at file scope because a signal handler gets no context and may do little more than
// set a flag.
std::atomic<bool> gInterrupted{false};
extern "C" void OnScanSignal(int) {
    gInterrupted = true;
}

// The bar on stdout while it is a terminal; the lines of the modules are printed above it.
class Bar {
  public:
    explicit Bar(bool shown) : shown_(shown) {}
    ~Bar() { clear(); }

    void draw(const ScanProgress& p, bool force = false) {
        if (!shown_) return;
        const auto now = Clock::now();
        // Redraws at most every 100 ms unless forced; after clear() the next draw goes through at
        // once.
        if (!force && drawn_ && now - last_ < milliseconds(100)) return;
        last_ = now;
        constexpr int kWidth = 24;
        // Adding 0.5 rounds to the nearest cell: a fraction of 0.25 gives 6.5, cut to 6 marks, and
        // the resize below fills the other 18 with dashes.
        const int full = static_cast<int>(p.fraction * kWidth + 0.5);
        std::string bar(static_cast<std::size_t>(std::clamp(full, 0, kWidth)), '#');
        bar.resize(kWidth, '-');
        std::string where =
            p.address == 0 ? std::string("broadcast") : "address " + std::to_string(p.address);
        if (p.sweepTotal > 0) {
            where += " (" + std::to_string(p.swept) + "/" + std::to_string(p.sweepTotal) + ")";
        }
        // The carriage return and the erase sequence overwrite the bar in place, so a shorter text
        // leaves no remains of a longer one.
        std::fprintf(stdout, "\r\033[K[%s] %d baud  %s  found %d", bar.c_str(), p.baud,
                     where.c_str(), p.found);
        std::fflush(stdout);
        drawn_ = true;
    }
    void clear() {
        if (!drawn_) return;
        std::fputs("\r\033[K", stdout);
        std::fflush(stdout);
        drawn_ = false;
    }

  private:
    bool shown_;
    bool drawn_ = false;
    Clock::time_point last_{};
};

std::string Rates(const std::vector<std::int32_t>& bauds) {
    std::string text;
    for (std::size_t i = 0; i < bauds.size(); ++i) {
        // Three rates read "9600, 19200 and 38400", two read "9600 and 19200".
        text += (i ? (i + 1 == bauds.size() ? " and " : ", ") : "") + std::to_string(bauds[i]);
    }
    return text;
}

}  // namespace

int Scan(Session& s) {
    const Invocation& inv = s.inv();
    const ScanCliOptions& o = inv.scan;
    FrmMain& f = s.frm();
    PumpedCommPort& port = s.port().inner();

    ScanOptions so;
    so.bauds = o.bauds;
    if (IsTcpDevice(s.device())) {
        // The rate is the device server's, whatever is set here: one pass, not one per rate.
        so.bauds = {f.CommRate};
        Session::Error(s.device() +
                       ": a serial device server keeps its own line rate; the scan asks once, "
                       "and the rate listed is the one set here (" +
                       std::to_string(f.CommRate) + ")");
    }
    so.addresses = o.addresses;
    so.margin = milliseconds(o.marginMs.value_or(kDefaultMarginMs));
    if (inv.gapMicros) so.gap = std::chrono::microseconds(*inv.gapMicros);
    so.first = o.first;
    so.sweep = o.sweep;
    // Made from the window's own rate, not from the rates scanned.
    so.restoreSettings = std::to_string(f.CommRate) + ",N,8,1";
    ModuleScan scan(port, so);

    // With stdout sent to a file or pipe the bar stays silent, and the output holds no control
    // sequences.
    Bar bar(::isatty(1) == 1);
    scan.onModule = [&](const FoundModule& m) {
        bar.clear();
        PrintLine(ModuleLine(m));
        bar.draw(scan.progress(), true);
    };
    scan.onDamaged = [&](const DamagedReply& d) {
        bar.clear();
        Session::Error(DamagedLine(d) +
                       (d.address ? ": not a module"
                                  : ": several modules answered at once (or noise on the line);"
                                    " each address is queried"));
        bar.draw(scan.progress(), true);
    };
    // The frames go to the journal (-v, --journal) under the command they stand for.
    scan.onTraffic = [&s](bool sent, const Bytes& bytes, std::int16_t command) {
        TrafficObserver* journal = s.port().journal();
        if (!journal) return;
        if (sent) {
            journal->frameSent(bytes, command, true);
        } else {
            journal->bytesReceived(bytes, command);
        }
    };

    // Reset before the handler is installed: the other way round, a signal arriving in between
    // would be wiped out.
    gInterrupted = false;
    CatchStopSignals(OnScanSignal);

    const auto started = Clock::now();
    scan.start();
    while (!scan.finished()) {
        // Cancelling does not leave the loop: the scan goes on being ticked until it is finished
        // or has no wake time left.
        if (gInterrupted) scan.cancel();
        const auto wake = scan.wakeAt();
        if (!wake) break;
        PumpTowards(port, *wake);  // a tenth of a second at most, for an interrupt
        scan.tick();
        bar.draw(scan.progress());
    }
    const auto elapsed = Clock::now() - started;
    bar.clear();
    // Comes before the returns below, so the journal gets its last lines however the scan ended.
    s.port().finishJournal();

    for (const std::string& r : scan.refusedRates())
        Session::Error("rate refused by the port: " + r);
    // A lost port ends the command without statistics; the modules found before it were already
    // printed by the callback.
    if (scan.end() == ScanEnd::PortLost) {
        Session::Error("scan: " + scan.problem());
        return kExitPort;
    }
    if (o.stats) {
        const ScanStats& st = scan.stats();
        PrintLine(
            "requests=" + std::to_string(st.requests) + " replies=" + std::to_string(st.replies) +
            " timeouts=" + std::to_string(st.timeouts) + " mismatched=" +
            std::to_string(st.mismatched) + " exceptions=" + std::to_string(st.exceptions) +
            " wire_us=" + std::to_string(st.wire.count()) +
            " waited_us=" + std::to_string(st.waited.count()) + " elapsed_us=" +
            std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
    }
    // The exit code depends on what was found: an interrupted scan with at least one module still
    // succeeds.
    if (scan.modules().empty()) {
        if (scan.end() == ScanEnd::Cancelled) {
            Session::Error("scan interrupted: no module answered so far");
        } else {
            Session::Error("no module answered at " + Rates(so.bauds) + " baud");
        }
        return kExitModule;
    }
    return kExitOk;
}

}  // namespace tq::cli
