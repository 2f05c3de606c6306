// libbench_ui_probe.so: preloaded (LD_PRELOAD) into an unchanged Qt Widgets program, so that two
// programs, the window and a peer, are measured by one probe from outside. It needs nothing
// of the program but its widgets' object names. Driven by the environment:
//
//   PROBE_SET="name=text;name=text"   texts typed into the line edits of those names once the
//                                     first window is shown (each edit's editingFinished runs)
//   PROBE_CLICK="name,name"           then, in order, the buttons clicked or the actions
//                                     triggered of those names
//   PROBE_SECONDS=S                   S seconds after the clicks: prints the figures and ends
//                                     the program (0 or unset: prints at the first paint only)
//   PROBE_DELAY_MS=D                  waits D ms after the first paint before the texts and
//                                     clicks (default 200)
//
// It prints on stdout, one line each:
//   "shown_ns=T rss_kib=R"             CLOCK_MONOTONIC at the first paint, resident size then
//   "cpu_us=C wall_us=W rss_kib=R"     the process's CPU time and the wall time from the clicks
//                                      to the end, and the resident size at the end
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "BenchUtil.h"

namespace {

QString Env(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

QObject* Find(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name) {
            return top;
        }
        if (auto* o = top->findChild<QObject*>(name)) {
            return o;
        }
    }
    return nullptr;
}

void Fail(const QString& what) {
    std::fprintf(stderr, "ui_probe: %s\n", qPrintable(what));
    std::fflush(stderr);
    _exit(3);
}

void Drive() {
    for (const QString& pair : Env("PROBE_SET").split(';', Qt::SkipEmptyParts)) {
        const auto eq = pair.indexOf('=');
        auto* edit = qobject_cast<QLineEdit*>(Find(pair.left(eq)));
        if (eq < 0 || edit == nullptr) {
            Fail("no line edit " + pair.left(eq));
        }
        // Typed as a user types: the program sees textEdited, as from the keyboard.
        edit->setFocus();
        edit->selectAll();
        for (const QChar c : pair.mid(eq + 1)) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
        emit edit->editingFinished();
    }
    for (const QString& name : Env("PROBE_CLICK").split(',', Qt::SkipEmptyParts)) {
        QObject* o = Find(name);
        if (auto* b = qobject_cast<QAbstractButton*>(o)) {
            b->click();
        } else if (auto* a = qobject_cast<QAction*>(o)) {
            a->trigger();
        } else {
            Fail("no button or action " + name);
        }
    }
    const int seconds = Env("PROBE_SECONDS").toInt();
    if (seconds <= 0) {
        return;
    }
    const long long cpu0 = bench::CpuMicros();
    const long long wall0 = bench::MonotonicNs();
    QTimer::singleShot(seconds * 1000, qApp, [cpu0, wall0] {
        std::printf("cpu_us=%lld wall_us=%lld rss_kib=%ld\n", bench::CpuMicros() - cpu0,
                    (bench::MonotonicNs() - wall0) / 1000, bench::RssKiB());
        std::fflush(stdout);
        _exit(0);
    });
}

class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint) {
            seen_ = true;
            const long long ns = bench::MonotonicNs();
            QMetaObject::invokeMethod(
                this,
                [ns] {
                    std::printf("shown_ns=%lld rss_kib=%ld\n", ns, bench::RssKiB());
                    std::fflush(stdout);
                    const QString delay = Env("PROBE_DELAY_MS");
                    QTimer::singleShot(delay.isEmpty() ? 200 : delay.toInt(), qApp, Drive);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
};

void Install() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    auto* probe = new FirstPaint;
    probe->moveToThread(qApp->thread());
    qApp->installEventFilter(probe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
