#pragma once
// The window on a simulated module, for the Qt tests that run the real window against
// tq4710k-sim's pseudo-terminal: the simulator, a configuration folder of its own with a
// comm.set naming COM4, COM4 mapped to the simulator, the window's QSerialPort, scripted
// dialogs, the core and the window. A test class derives from it and calls the steps in order,
// with its own steps between them; reset() takes it all down, the window first.
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <QtTest>
#include <memory>
#include <string>

#include "EventGate.h"
#include "MainWindow.h"
#include "QtCommPort.h"
#include "app/FrmMain.h"
#include "link/PortSettings.h"
#include "tests/support/Harness.h"
#ifdef TQ_HAVE_SIM
#include "sim/PtyServer.h"
#endif

namespace tq::test {

// The widget of that name inside in; a missing one ends the test program.
template <class W>
W* Child(const QWidget* in, const char* name) {
    W* p = in->findChild<W*>(QString::fromLatin1(name));
    if (!p) qFatal("no widget %s", name);
    return p;
}

// Types text over what the line edit of that name holds, as the operator does.
inline void TypeInto(const QWidget* in, const char* name, const QString& text) {
    auto* e = Child<QLineEdit>(in, name);
    e->selectAll();
    QTest::keyClicks(e, text);
}

struct SimWindow {
#ifdef TQ_HAVE_SIM
    std::unique_ptr<sim::PtyServer> sim;
    // Starts the simulator with o and makes the folder with comm.set; error says why not.
    bool startSimulator(const sim::Options& o, const std::string& commSet, std::string& error) {
        sim = std::make_unique<sim::PtyServer>(o);
        if (!sim->start(&error)) return false;
        dir = std::make_unique<TempDir>();
        dir->write("comm.set", commSet);
        return true;
    }
    // The port with COM4 mapped to the simulator, the dialogs, the core and the window.
    void makeWindow() {
        PortMap map;
        map.set(4, sim->slavePath());
        port = std::make_unique<QtCommPort>(map);
        dialogs = std::make_unique<ScriptedDialogs>();
        frm = std::make_unique<FrmMain>(*port, *dialogs, dir->str());
        win = std::make_unique<MainWindow>(*frm);
    }
#endif
    // The window's start-up, through the event gate as the window's own load runs.
    void load() {
        EventGate::instance().dispatch([this] { frm->Form_Load(); });
    }
    void reset() {
        win.reset();
        frm.reset();
        port.reset();
        dialogs.reset();
        dir.reset();
#ifdef TQ_HAVE_SIM
        sim.reset();
#endif
    }

    std::unique_ptr<TempDir> dir;
    std::unique_ptr<QtCommPort> port;
    std::unique_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<FrmMain> frm;
    std::unique_ptr<MainWindow> win;
};

}  // namespace tq::test
