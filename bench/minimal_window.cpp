// bench_minimal: the reference for the window's start-up and memory: a plain Qt Widgets
// window with 30 line edits, nothing else.
//
//   bench_minimal [--chinese]
//       prints "shown_ns=T rss_kib=R" (T: CLOCK_MONOTONIC at the first paint, R: resident size
//       once the window has settled) and exits. --chinese puts a Chinese text into every line
//       edit, so that the window needs a font for Chinese as the tool's window does.
#include <QApplication>
#include <QGridLayout>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include "QtProbe.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool chinese = QApplication::arguments().contains(QStringLiteral("--chinese"));
    QWidget window;
    auto* grid = new QGridLayout(&window);
    for (int i = 0; i < 30; ++i) {
        const QString text = chinese ? QString::fromUtf8("温度值 %1").arg(i) : QString::number(i);
        auto* edit = new QLineEdit(text, &window);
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
