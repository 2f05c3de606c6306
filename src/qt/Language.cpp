/*
 * Switches the translators installed in the application and the core's text catalogue together,
 * taking out the previous language before loading the next.
 */
#include "Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "link/Texts.h"

namespace tq {
namespace {

struct Translators {
    QTranslator qtbase;
    QTranslator serialPort;
    QTranslator window;
};

Translators& InUse() {
    // Static because installTranslator takes no ownership: an installed translator has to outlive
    // the call.
    static Translators t;
    return t;
}

// Qt's catalogue NAME for SUFFIX (zh_CN) from Qt's own folder, else from beside the program.
bool LoadQt(QTranslator& t, const QString& name, const QString& suffix) {
    const QString file = name + QLatin1Char('_') + suffix;
    // For qtbase this looks for qtbase_zh_CN, load adding .qm itself; the second folder is tried
    // only when the first load fails.
    return t.load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
           t.load(file, QCoreApplication::applicationDirPath() + QStringLiteral("/translations"));
}

}  // namespace

bool UseLanguage(Language language) {
    Translators& t = InUse();
    // On the first call none is installed, and removing one then does nothing.
    for (QTranslator* each : {&t.qtbase, &t.serialPort, &t.window}) {
        QCoreApplication::removeTranslator(each);
    }
    bool ok = true;
    if (language == Language::English) {
        // Qt speaks English by itself.
        ok = t.window.load(QStringLiteral(":/i18n/tq4710k_en.qm"));
        if (ok) QCoreApplication::installTranslator(&t.window);
        // Set even when the window's translation failed to load.
        UseCatalogue(EnglishCatalogue());
    } else {
        const QString suffix = QStringLiteral("zh_CN");
        if (LoadQt(t.qtbase, QStringLiteral("qtbase"), suffix)) {
            QCoreApplication::installTranslator(&t.qtbase);
        }
        // A missing Qt catalogue leaves ok true.
        if (LoadQt(t.serialPort, QStringLiteral("qtserialport"), suffix)) {
            QCoreApplication::installTranslator(&t.serialPort);
        }
        UseCatalogue({});
    }
    return ok;
}

}  // namespace tq
