// tq4710k: the service window for the TQ4710K temperature acquisition module.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "EventGate.h"
#include "Language.h"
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

#ifdef TQ_HAVE_SIM
// The port number stored in comm.set, COM4 when there is none.
std::int16_t storedPort(const std::string& dir) {
    const auto stored = tq::ReadCommSet(tq::CommSetPath(dir));
    return stored && stored->port > 0 ? stored->port : std::int16_t{4};
}
#endif

}  // namespace

int main(int argc, char** argv) {
    QStringList words;
    for (int i = 0; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
    const tq::WindowCommandLine line = tq::ReadWindowCommandLine(words);
    if (line.exitCode) {
        std::fputs(line.text.c_str(), *line.exitCode == 0 ? stdout : stderr);
        return *line.exitCode;
    }
    const tq::WindowArgs& args = line.args;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TQ4710K"));
    QApplication::setApplicationVersion(QString::fromLatin1(tq::kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("tq4710k"));
    if (const auto refused = tq::RefusedLeftOver(args, QApplication::arguments().mid(1))) {
        std::fputs(refused->c_str(), stderr);
        return 2;
    }

    const std::string configDir = tq::ConfigDir(args.configDir);
    // The language of this run: --language, else the menu's last choice.
    const tq::Language language =
        args.language ? *args.language
                      : tq::ReadViewSettings(tq::ViewSettingsPath(configDir)).language;
    if (!tq::UseLanguage(language)) {
        std::fprintf(stderr, "tq4710k: the English translation is missing from this build\n");
    }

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
