// tq4710k: the service window for the TQ4710K temperature acquisition module.
#include <QApplication>
#include <QCommandLineParser>
#include <QRegularExpression>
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
#include "install/Manual.h"
#include "install/Version.h"
#include "link/PortSettings.h"
#include "ports/PortAssignments.h"
#include "qt/Manual.h"
#include "views/ViewSettings.h"
#ifdef TQ_HAVE_SIM
#include "sim/PtyServer.h"
#endif

namespace {

struct Args {
    std::string configDir;
    std::vector<std::string> maps;
    bool simulate = false;
    std::optional<tq::View> view;
    std::optional<std::string> records;
    std::optional<std::size_t> journalEntries;
    // What the parser did not know: Qt's own options (-platform offscreen), which QApplication
    // takes from the command line, or mistakes, which it leaves there.
    QStringList unknown;
};

[[noreturn]] void Refuse(const QString& message) {
    std::fprintf(stderr, "tq4710k: %s\nTry 'tq4710k --help' for more information.\n",
                 message.toLocal8Bit().constData());
    std::exit(2);
}

// The one reading of the command line, before the window system is needed, so that --help and
// --version work without a display. Exits with 0 after --help and --version, with 2 on bad
// usage.
Args parseArgs(int argc, char** argv) {
    QStringList words;
    for (int i = 0; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    // -platform and the other options of Qt have one dash and a long name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption configDir(QStringLiteral("config-dir"), {}, QStringLiteral("DIR"));
    const QCommandLineOption map(QStringLiteral("map"), {}, QStringLiteral("N=DEVICE"));
    const QCommandLineOption simulate(QStringLiteral("simulate"));
    const QCommandLineOption view(QStringLiteral("view"), {}, QStringLiteral("VIEW"));
    const QCommandLineOption records(QStringLiteral("records"), {}, QStringLiteral("FILE|URI"));
    const QCommandLineOption journalEntries(QStringLiteral("journal-entries"), {},
                                            QStringLiteral("N"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({configDir, map, simulate, view, records, journalEntries, help, version});
    // Unknown options are left for Qt (below); a missing or unexpected value is an error.
    if (!parser.parse(words)) {
        // Qt's words (the parser has no translation before QApplication), in the tool's.
        static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
        static const QRegularExpression unexpected(
            QStringLiteral("^Unexpected value after '(.*)'\\.$"));
        const QString error = parser.errorText();
        if (const auto m = missing.match(error); m.hasMatch()) {
            Refuse(m.captured(1) + " needs a value");
        }
        if (const auto m = unexpected.match(error); m.hasMatch()) {
            Refuse(m.captured(1) + " takes no value");
        }
        if (!error.startsWith(QStringLiteral("Unknown option"))) Refuse(error);
    }
    Args a;
    a.configDir = parser.value(configDir).toStdString();
    if (parser.isSet(help)) {
        std::fputs(tq::ManualText(tq::qt::kManual, tq::ConfigDir(a.configDir)).c_str(), stdout);
        std::exit(0);
    }
    if (parser.isSet(version)) {
        std::printf("tq4710k %s\n", tq::kVersion);
        std::exit(0);
    }
    if (parser.isSet(configDir) && a.configDir.empty()) Refuse("--config-dir needs a folder");
    a.simulate = parser.isSet(simulate);
    if (parser.isSet(view)) {
        const QString name = parser.value(view);
        a.view = tq::ViewFromName(name.toStdString());
        if (!a.view) {
            Refuse("--view takes standard, extended, overview or chart, not '" + name + "'");
        }
    }
    if (parser.isSet(records)) {
        a.records = parser.value(records).toStdString();
        if (a.records->empty()) Refuse("--records needs a file or a postgresql:// URI");
    }
    if (parser.isSet(journalEntries)) {
        const QString n = parser.value(journalEntries);
        bool ok = false;
        const qulonglong v = n.toULongLong(&ok);
        if (!ok || n.startsWith('+') || n.trimmed() != n || v < 1000 || v > 10'000'000) {
            Refuse("--journal-entries takes a number from 1000 to 10000000, not '" + n + "'");
        }
        a.journalEntries = static_cast<std::size_t>(v);
    }
    for (const QString& m : parser.values(map)) a.maps.push_back(m.toStdString());
    a.unknown = parser.positionalArguments();
    for (const QString& name : parser.unknownOptionNames()) a.unknown << "-" + name;
    return a;
}

// After QApplication has taken its own options, what the parser did not know and is still on
// the command line is a mistake.
void refuseUnknown(const Args& a) {
    const QStringList left = QApplication::arguments().mid(1);
    for (const QString& word : a.unknown) {
        for (const QString& arg : left) {
            if (arg == word || arg == "-" + word || arg.startsWith(word + "=") ||
                arg.startsWith("-" + word + "=")) {
                Refuse("unknown argument '" + arg + "'");
            }
        }
    }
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
    const Args args = parseArgs(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TQ4710K"));
    QApplication::setApplicationVersion(QString::fromLatin1(tq::kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("tq4710k"));
    refuseUnknown(args);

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
