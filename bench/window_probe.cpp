// bench_window: the window tq4710k, built as its main() builds it (the same port, dialogs,
// core and widgets), on the offscreen platform, against a module on DEVICE (COM4 mapped to
// it, 19200 baud). Modes:
//
//   bench_window DEVICE startup
//       prints "shown_ns=T rss_kib=R": CLOCK_MONOTONIC at the first paint, and the resident
//       size once the window has settled (BENCH_SMAPS=FILE: the mappings' sizes go there)
//   bench_window DEVICE cyclic INTERVAL_MS SECONDS
//       cyclic polling of 24 registers through "循环" with the interval in the box; prints
//       "ticks=N replies=M cpu_us=C wall_us=W" (CPU time of the process over the polling)
//   bench_window DEVICE fast POLLS
//       the register query again as soon as each reply is decoded, through the event gate as
//       a click would run it; prints "replies=M rss1000_kib=A rssend_kib=B cpu_us=C wall_us=W"
//       (resident size after reply 1,000 and after the last)
//   bench_window DEVICE bus ADDRESSES SECONDS
//       the bus view (视图 → 总线…) shown, polling the modules of ADDRESSES (1-8, as typed
//       into it) at the line's pace; prints "replies=M requests=Q cpu_us=C wall_us=W" over the
//       polling (the replies and requests of every module)
// Both polling modes print too: requests=Q (frames sent), draws=D (the window's draws, at most
// one per screen refresh), paints=P (paint passes of the top-level windows) and waiting=M (the
// most events ever waiting in the event gate when a reply was decoded), over the polling.
// BENCH_VIEW=standard|extended|overview|chart opens the window in that view (as --view does).
// BENCH_JOURNAL=off takes the traffic journal off the window (it is on by default);
// BENCH_JOURNAL=window opens the journal window and records the temperatures into a temporary
// file while polling (cyclic prints "journal_gap_ms=G" and "recorded=R" too: the journal
// window's time between takings of rows, the rows recorded); windowonly and recordonly do one
// of the two, windowidle opens the journal window but lets it take no rows.
// BENCH_JOURNAL_ENTRIES=N gives the journal N entries, BENCH_TREND_ROWS=N the trend chart's
// store N rows. fast prints the resident size after
// half the polls too.
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "BusWindow.h"
#include "EventGate.h"
#include "JournalWindow.h"
#include "MainWindow.h"
#include "QtCommPort.h"
#include "QtDialogs.h"
#include "QtProbe.h"
#include "RefreshClock.h"
#include "TrafficViews.h"
#include "TrendChart.h"
#include "app/CommSet.h"
#include "app/FrmMain.h"
#include "link/PortSettings.h"
#include "views/ViewSettings.h"

namespace {

// Counts the paint passes of top-level windows (one QEvent::UpdateRequest each).
class PaintPasses : public QObject {
  public:
    long count = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest && o->isWidgetType() &&
            static_cast<QWidget*>(o)->isWindow()) {
            ++count;
        }
        return false;
    }
};

int Usage() {
    std::fprintf(stderr,
                 "usage: bench_window DEVICE startup | cyclic INTERVAL_MS SECONDS | fast POLLS | "
                 "bus ADDRESSES SECONDS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TQ4710K"));
    const QStringList args = QApplication::arguments();
    if (args.size() < 3) return Usage();
    const std::string device = args[1].toStdString();
    const QString mode = args[2];
    if (mode == "cyclic" && args.size() < 5) return Usage();
    if (mode == "fast" && args.size() < 4) return Usage();
    if (mode == "bus" && args.size() < 5) return Usage();
    if (mode != "startup" && mode != "cyclic" && mode != "fast" && mode != "bus") return Usage();

    // comm.set (COM4, 19200) in BENCH_CONFIG_DIR, prepared before the start, or else here.
    QTemporaryDir tempDir;
    std::string dir = qEnvironmentVariable("BENCH_CONFIG_DIR").toStdString();
    if (dir.empty()) {
        if (!tempDir.isValid()) return 1;
        dir = tempDir.path().toStdString();
        if (!tq::WriteCommSet(tq::CommSetPath(dir), 4, 19200)) return 1;
    }

    tq::PortMap map;
    map.set(4, device);
    auto port = std::make_unique<tq::QtCommPort>(map);
    tq::QtDialogs dialogs;
    tq::FrmMain frm(*port, dialogs, dir);
    tq::MainWindow window(frm);
    if (const auto view = tq::ViewFromName(qEnvironmentVariable("BENCH_VIEW").toStdString())) {
        window.setView(*view);
    }
    const QString journalMode = qEnvironmentVariable("BENCH_JOURNAL");
    if (const int entries = qEnvironmentVariableIntValue("BENCH_JOURNAL_ENTRIES"); entries > 0) {
        window.traffic()->setJournalCapacity(static_cast<std::size_t>(entries));
    }
    if (journalMode == QLatin1String("off")) frm.traffic = nullptr;
    if (const int rows = qEnvironmentVariableIntValue("BENCH_TREND_ROWS"); rows > 0) {
        window.chart()->resetStore(static_cast<std::size_t>(rows));
    }
    QTemporaryDir recordDir;
    dialogs.setParent(&window);
    dialogs.beforeShow = [&window] { window.sync(); };
    tq::EventGate& gate = tq::EventGate::instance();

    // Counts the replies decoded (receive events with a whole reply to the query), and the
    // longest queue of the event gate.
    long replies = 0;
    std::size_t waiting = 0;
    std::function<void()> afterReply;
    const auto dispatcher = port->OnComm;
    port->OnComm = [&] {
        dispatcher();
        waiting = std::max(waiting, gate.waiting());
        if (frm.CmdState == tq::kCmdRegisterQuery && frm.lastReply.size() >= 53) {
            ++replies;
            if (afterReply) afterReply();
        }
    };
    PaintPasses paints;
    app.installEventFilter(&paints);
    std::uint64_t requests0 = 0, draws0 = 0;
    long paints0 = 0;
    auto startCounts = [&] {
        requests0 = frm.framesSent;
        draws0 = window.frame().draws();
        paints0 = paints.count;
    };
    // requests=, draws=, paints=, waiting= since startCounts.
    auto counts = [&] {
        return QStringLiteral("requests=%1 draws=%2 paints=%3 waiting=%4")
            .arg(frm.framesSent - requests0)
            .arg(window.frame().draws() - draws0)
            .arg(paints.count - paints0)
            .arg(waiting)
            .toStdString();
    };

    long long cpu0 = 0, wall0 = 0;
    long polls = 0, rss1000 = -1, rssHalf = -1;
    bench::FirstPaint probe([&](long long shownNs) {
        if (!frm.MSComm1.portOpen()) {
            std::fprintf(stderr, "bench_window: %s did not open\n", device.c_str());
            QApplication::exit(1);
            return;
        }
        if (mode == "startup") {
            QTimer::singleShot(300, &app, [shownNs] {
                bench::DumpSmaps();
                std::printf("shown_ns=%lld rss_kib=%ld\n", shownNs, bench::RssKiB());
                std::fflush(stdout);
                QApplication::quit();
            });
            return;
        }
        frm.txtDataLength.Text = "24";
        if (mode == "bus") {
            const auto modules = tq::ParseBusModules(args[3].toStdString());
            if (!modules) {
                std::fprintf(stderr, "bench_window: bad ADDRESSES\n");
                QApplication::exit(2);
                return;
            }
            tq::BusWindow* bus = window.busWindow();
            bus->show();
            cpu0 = bench::CpuMicros();
            wall0 = bench::MonotonicNs();
            gate.dispatch([bus, &modules] { bus->useModules(*modules); });
            QTimer::singleShot(args[4].toInt() * 1000, Qt::PreciseTimer, &app, [&, bus] {
                long answered = 0, asked = 0;
                for (std::size_t k = 0; bus->scheduler() && k < bus->scheduler()->modules().size();
                     ++k) {
                    answered += bus->scheduler()->counters(k).replies;
                    asked += bus->scheduler()->counters(k).requests;
                }
                const long long cpu = bench::CpuMicros() - cpu0;
                const long long wall = (bench::MonotonicNs() - wall0) / 1000;
                std::printf("replies=%ld requests=%ld cpu_us=%lld wall_us=%lld\n", answered, asked,
                            cpu, wall);
                std::fflush(stdout);
                gate.dispatch([bus] { bus->stop(); });
                QTimer::singleShot(500, &app, [] { QApplication::quit(); });
            });
            return;
        }
        if (mode == "cyclic") {
            const int seconds = args[4].toInt();
            frm.txtTimerSet.Text = args[3].toStdString();
            const bool all = journalMode == QLatin1String("window");
            if (all || journalMode == QLatin1String("windowonly") ||
                journalMode == QLatin1String("windowidle")) {
                window.traffic()->journalWindow()->show();
                if (journalMode == QLatin1String("windowidle")) {
                    window.traffic()->journalWindow()->setLiveGap(3'600'000'000'000);
                }
            }
            if ((all || journalMode == QLatin1String("recordonly")) &&
                !window.traffic()->startRecording(recordDir.filePath("bench.csv").toStdString())) {
                QApplication::exit(1);
                return;
            }
            cpu0 = bench::CpuMicros();
            wall0 = bench::MonotonicNs();
            startCounts();
            gate.dispatch([&] { frm.cmdOneM_Click(); });
            QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, [&] {
                gate.dispatch([&] { frm.cmdStopOnce_Click(); });
                const long long cpu = bench::CpuMicros() - cpu0;
                const long long wall = (bench::MonotonicNs() - wall0) / 1000;
                // cmdOneM shows 1; every tick that sent a query added one.
                const long ticks = std::atol(frm.lblCounter.Caption.c_str()) - 1;
                std::printf("journal_gap_ms=%lld ",
                            static_cast<long long>(window.traffic()->journalWindow()->liveGap() /
                                                   1'000'000));
                std::printf("ticks=%ld replies=%ld recorded=%llu cpu_us=%lld wall_us=%lld %s\n",
                            ticks, replies,
                            static_cast<unsigned long long>(window.traffic()->recording().rows()),
                            cpu, wall, counts().c_str());
                std::fflush(stdout);
                QApplication::quit();
            });
            return;
        }
        // fast
        polls = args[3].toLong();
        auto next = [&] { gate.dispatch([&] { frm.comDoOnce_Click(); }); };
        afterReply = [&, next] {
            if (replies == 1000) rss1000 = bench::RssKiB();
            if (replies == polls / 2) rssHalf = bench::RssKiB();
            if (replies < polls) {
                QMetaObject::invokeMethod(&app, next, Qt::QueuedConnection);
                return;
            }
            QMetaObject::invokeMethod(
                &app,
                [&] {
                    const long long cpu = bench::CpuMicros() - cpu0;
                    const long long wall = (bench::MonotonicNs() - wall0) / 1000;
                    std::printf(
                        "replies=%ld rss1000_kib=%ld rsshalf_kib=%ld rssend_kib=%ld cpu_us=%lld "
                        "wall_us=%lld %s\n",
                        replies, rss1000, rssHalf, bench::RssKiB(), cpu, wall, counts().c_str());
                    std::fflush(stdout);
                    QApplication::quit();
                },
                Qt::QueuedConnection);
        };
        cpu0 = bench::CpuMicros();
        wall0 = bench::MonotonicNs();
        startCounts();
        next();
    });
    window.installEventFilter(&probe);

    gate.dispatch([&frm] { frm.Form_Load(); });
    window.show();
    return app.exec();
}
