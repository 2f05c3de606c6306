// tq4710k: the service window for the TQ4710K temperature acquisition module.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EventGate.h"
#include "MainWindow.h"
#include "PortsUi.h"
#include "ProductionViews.h"
#include "QtCommPort.h"
#include "QtDialogs.h"
#include "TrafficViews.h"
#include "app/CommSet.h"
#include "app/FrmMain.h"
#include "install/ConfigDir.h"
#include "install/Version.h"
#include "link/PortSettings.h"
#include "ports/PortAssignments.h"
#include "views/ViewSettings.h"
#ifdef TQ_HAVE_SIM
#include "sim/PtyServer.h"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: tq4710k [--config-dir DIR] [--map N=DEVICE]... [--simulate] [--view VIEW]\n"
    "               [--records FILE|URI] [--journal-entries N] [--help] [--version]\n"
    "\n"
    "The service window of the TQ4710K Modbus temperature acquisition module.\n"
    "\n"
    "  --config-dir DIR  folder of comm.set (default: the configuration folder, below)\n"
    "  --map N=DEVICE    port number N (COMN) opens DEVICE, e.g. --map 4=/dev/ttyUSB0, or a\n"
    "                    serial device server, --map 5=tcp://192.168.1.50:4001; wins over\n"
    "                    the assignments of 端口映射… (ports.map beside comm.set);\n"
    "                    TQ4710K_MAP=\"4=/dev/ttyUSB0,5=/dev/ttyUSB1\" does the same\n"
    "  --simulate        serve a simulated module on a pseudo-terminal and map the port\n"
    "                    stored in comm.set (COM4 when there is none) to it\n"
    "  --view VIEW       open the window in VIEW: standard, extended (every frame, the\n"
    "                    results text and a status bar), overview (all 24 temperatures)\n"
    "                    or chart (trend chart); without it the window opens in the view\n"
    "                    last chosen from its menu (kept in tq4710k.ini beside comm.set)\n"
    "  --records FILE|URI  keep the production records (every identification, reading\n"
    "                    and writing of serial numbers and change of address) in the SQLite\n"
    "                    file FILE or in the PostgreSQL database postgresql://...;\n"
    "                    TQ4710K_RECORDS does the same (default: records.db beside\n"
    "                    comm.set); when they cannot be written nothing is sent\n"
    "  --journal-entries N  the traffic journal (视图 → 通讯记录) keeps the last N frames\n"
    "                    and events, 1000 to 10000000 (default 100000)\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "comm.set stays beside the program when that folder holds it or can be written (a\n"
    "portable copy); an installed program keeps it in $XDG_CONFIG_HOME/tq4710k, else\n"
    "~/.config/tq4710k.\n";

// --help and --version answer before the window system is needed, so that they work
// without a display. Values of the options that take one are skipped.
void answerEarly(int argc, char** argv) {
    std::string configDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--config-dir" || arg == "--map" || arg == "--view" || arg == "--records" ||
            arg == "--journal-entries") {
            if (arg == "--config-dir" && i + 1 < argc) configDir = argv[i + 1];
            ++i;
        } else if (arg.rfind("--config-dir=", 0) == 0) {
            configDir = arg.substr(13);
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::printf("\nConfiguration folder: %s\n", tq::ConfigDir(configDir).c_str());
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("tq4710k %s\n", tq::kVersion);
            std::exit(0);
        }
    }
}

struct Args {
    std::string configDir;
    std::vector<std::string> maps;
    bool simulate = false;
    std::optional<tq::View> view;
    std::optional<std::string> records;
    std::optional<std::size_t> journalEntries;
};

// Parses the arguments Qt has left; exits with 2 on bad usage, 0 after --help.
Args parseArgs(const QStringList& args) {
    Args a;
    auto fail = [](const std::string& msg) {
        std::fprintf(stderr, "tq4710k: %s\n%s", msg.c_str(), kUsage);
        std::exit(2);
    };
    for (int i = 1; i < args.size(); ++i) {
        const std::string arg = args[i].toStdString();
        auto value = [&](const std::string& name) -> std::string {
            const std::string prefix = name + "=";
            if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
            if (i + 1 >= args.size()) fail(name + " needs a value");
            return args[++i].toStdString();
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--simulate") {
            a.simulate = true;
        } else if (arg == "--config-dir" || arg.rfind("--config-dir=", 0) == 0) {
            a.configDir = value("--config-dir");
            if (a.configDir.empty()) fail("--config-dir needs a folder");
        } else if (arg == "--view" || arg.rfind("--view=", 0) == 0) {
            const std::string name = value("--view");
            a.view = tq::ViewFromName(name);
            if (!a.view)
                fail("--view takes standard, extended, overview or chart, not '" + name + "'");
        } else if (arg == "--records" || arg.rfind("--records=", 0) == 0) {
            a.records = value("--records");
            if (a.records->empty()) fail("--records needs a file or a postgresql:// URI");
        } else if (arg == "--journal-entries" || arg.rfind("--journal-entries=", 0) == 0) {
            const std::string n = value("--journal-entries");
            char* end = nullptr;
            const unsigned long long v = std::strtoull(n.c_str(), &end, 10);
            if (n.empty() || *end != '\0' || n[0] == '-' || v < 1000 || v > 10'000'000) {
                fail("--journal-entries takes a number from 1000 to 10000000, not '" + n + "'");
            }
            a.journalEntries = static_cast<std::size_t>(v);
        } else if (arg == "--map" || arg.rfind("--map=", 0) == 0) {
            a.maps.push_back(value("--map"));
        } else {
            fail("unknown argument '" + arg + "'");
        }
    }
    return a;
}

#ifdef TQ_HAVE_SIM
// The port number stored in comm.set, COM4 when there is none.
std::int16_t storedPort(const std::string& dir) {
    const auto stored = tq::ReadCommSet(tq::CommSetPath(dir));
    return stored && stored->port > 0 ? stored->port : std::int16_t{4};
}
#endif

}  // namespace

int main(int argc, char** argv) {
    answerEarly(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TQ4710K"));
    QApplication::setApplicationVersion(QString::fromLatin1(tq::kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("tq4710k"));
    const Args args = parseArgs(QApplication::arguments());

    const std::string configDir = tq::ConfigDir(args.configDir);

    // What TQ4710K_MAP and --map (and --simulate) set for this run wins over the assignments
    // of the file.
    tq::PortMap overrides;
    std::string error;
    if (!overrides.addFromEnvironment(&error)) {
        std::fprintf(stderr, "tq4710k: TQ4710K_MAP: %s\n", error.c_str());
        return 2;
    }
    for (const auto& m : args.maps) {
        if (!overrides.add(m, &error)) {
            std::fprintf(stderr, "tq4710k: --map %s: %s\n", m.c_str(), error.c_str());
            return 2;
        }
    }

#ifdef TQ_HAVE_SIM
    std::unique_ptr<tq::sim::PtyServer> simulator;
    if (args.simulate) {
        simulator = std::make_unique<tq::sim::PtyServer>(tq::sim::Options{});
        if (!simulator->start(&error)) {
            std::fprintf(stderr, "tq4710k: the simulator did not start: %s\n", error.c_str());
            return 1;
        }
        const std::int16_t port = storedPort(configDir);
        overrides.set(port, simulator->slavePath());
        std::fprintf(stderr, "tq4710k: simulated module on COM%d (%s)\n", port,
                     simulator->slavePath().c_str());
    }
#else
    if (args.simulate) {
        std::fprintf(stderr, "tq4710k: this build has no simulator\n");
        return 2;
    }
#endif

    const tq::PortAssignments assigned =
        tq::ReadPortAssignments(tq::PortAssignmentsPath(configDir));
    for (const auto& p : assigned.problems) std::fprintf(stderr, "tq4710k: %s\n", p.c_str());
    tq::PortMap map;
    for (const auto& [n, device] : assigned.ports) map.set(n, device);
    for (const auto& [n, device] : overrides.entries()) map.set(n, device);

    auto ports = std::make_unique<tq::WindowPorts>(map);
    tq::CommPort* port = &ports->port;
    tq::QtDialogs dialogs;
    tq::FrmMain frm(*port, dialogs, configDir);
    tq::MainWindow window(frm);
    if (args.journalEntries) window.traffic()->setJournalCapacity(*args.journalEntries);
    tq::PortsUi portsUi(window, frm, *ports, configDir, overrides);
    if (args.records) window.production()->setStore(*args.records);
    dialogs.setParent(&window);
    dialogs.beforeShow = [&window] { window.sync(); };

    tq::EventGate::instance().dispatch([&frm] { frm.Form_Load(); });
#ifdef TQ_HAVE_SIM
    // Without a usable comm.set start-up leaves the port closed; against the simulator pick
    // its port as the operator would, so that a first run shows a working tool. Nothing is
    // saved until the operator saves.
    if (simulator && !port->portOpen()) {
        const int index = storedPort(configDir) - 1;
        tq::EventGate::instance().dispatch([&frm, index] { frm.SelectCombo1(index); });
    }
#endif
    portsUi.firstStart();
    window.restoreFields();
    // A view named on the command line is shown for this run only; the menu's choice is kept.
    if (args.view) {
        window.setView(*args.view);
    } else {
        window.restoreView();
    }
    window.show();
    const int rc = app.exec();
    dialogs.beforeShow = nullptr;
    return rc;
}
