// bench_minimal: the reference for the window's start-up and memory: a plain Qt Widgets
// window with 30 line edits, nothing else.
//
//   bench_minimal      prints "shown_ns=T rss_kib=R" (T: CLOCK_MONOTONIC at the first paint,
//                      R: resident size once the window has settled) and exits
#include <QApplication>
#include <QGridLayout>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include "QtProbe.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    auto* grid = new QGridLayout(&window);
    for (int i = 0; i < 30; ++i) {
        auto* edit = new QLineEdit(QString::number(i), &window);
        grid->addWidget(edit, i / 5, i % 5);
    }
    bench::FirstPaint probe([&](long long shownNs) {
        QTimer::singleShot(300, &app, [shownNs] {
            bench::DumpSmaps();
            std::printf("shown_ns=%lld rss_kib=%ld\n", shownNs, bench::RssKiB());
            std::fflush(stdout);
            QApplication::quit();
        });
    });
    window.installEventFilter(&probe);
    window.show();
    return app.exec();
}
