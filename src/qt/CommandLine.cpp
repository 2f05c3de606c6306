/*
 * Turns the command line into a WindowCommandLine: either arguments to start the window with, or
 * an exit code and the text to print. A bad value is thrown as a Refusal from wherever it is
 * noticed and becomes exit code 2 in ReadWindowCommandLine. Unknown words are not refused there
 * but kept in WindowArgs::unknown, which RefusedLeftOver compares with what QApplication has left.
 * The order is therefore ReadWindowCommandLine, QApplication, RefusedLeftOver.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include "install/ConfigDir.h"
#include "install/Manual.h"
#include "install/Version.h"
#include "qt/Manual.h"

namespace tq {
namespace {

// Not derived from std::exception, so a catch of that type does not take it. Refuse may only be
// called below the try block in ReadWindowCommandLine.
struct Refusal {
    QString message;
};

[[noreturn]] void Refuse(const QString& message) {
    throw Refusal{message};
}

std::string RefusalText(const QString& message) {
    return "tq4710k: " + message.toStdString() + "\nTry 'tq4710k --help' for more information.\n";
}

// An option with a value name (DIR, N=DEVICE) takes a value, the others are plain switches. A new
// member must also go into all(), or the parser treats it as unknown and WindowOptionNames leaves
// it out.
struct Options {
    QCommandLineOption configDir{QStringLiteral("config-dir"), {}, QStringLiteral("DIR")};
    QCommandLineOption map{QStringLiteral("map"), {}, QStringLiteral("N=DEVICE")};
    QCommandLineOption simulate{QStringLiteral("simulate")};
    QCommandLineOption view{QStringLiteral("view"), {}, QStringLiteral("VIEW")};
    QCommandLineOption language{QStringLiteral("language"), {}, QStringLiteral("LANG")};
    QCommandLineOption records{QStringLiteral("records"), {}, QStringLiteral("FILE|URI")};
    QCommandLineOption journalEntries{QStringLiteral("journal-entries"), {}, QStringLiteral("N")};
    QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{QStringLiteral("version")};
    QList<QCommandLineOption> all() const {
        return {configDir, map, simulate, view, language, records, journalEntries, help, version};
    }
};

// Qt's words for a refused value (the parser has no translation before QApplication), in the
// window's; nothing for unknown options, which may be Qt's.
void RefuseParserError(const QString& error) {
    // These patterns follow Qt's English wording: "Missing value after '--map'." becomes "--map
    // needs a value". Should the wording differ, the last line still refuses, with Qt's own text.
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
    static const QRegularExpression unexpected(
        QStringLiteral("^Unexpected value after '(.*)'\\.$"));
    if (const auto m = missing.match(error); m.hasMatch()) Refuse(m.captured(1) + " needs a value");
    if (const auto m = unexpected.match(error); m.hasMatch()) {
        Refuse(m.captured(1) + " takes no value");
    }
    if (!error.startsWith(QStringLiteral("Unknown option"))) Refuse(error);
}

WindowArgs Values(const QCommandLineParser& parser, const Options& o) {
    WindowArgs a;
    a.configDir = parser.value(o.configDir).toStdString();
    // isSet tells "--config-dir=" from an absent option; the value is empty in both cases, and
    // only the first is refused.
    if (parser.isSet(o.configDir) && a.configDir.empty()) Refuse("--config-dir needs a folder");
    a.simulate = parser.isSet(o.simulate);
    if (parser.isSet(o.view)) {
        const QString name = parser.value(o.view);
        a.view = ViewFromName(name.toStdString());
        if (!a.view) {
            Refuse("--view takes standard, extended, overview or chart, not '" + name + "'");
        }
    }
    if (parser.isSet(o.language)) {
        const QString name = parser.value(o.language);
        a.language = LanguageFromName(name.toStdString());
        if (!a.language) Refuse("--language takes zh or en, not '" + name + "'");
    }
    if (parser.isSet(o.records)) {
        a.records = parser.value(o.records).toStdString();
        if (a.records->empty()) Refuse("--records needs a file or a postgresql:// URI");
    }
    if (parser.isSet(o.journalEntries)) {
        const QString n = parser.value(o.journalEntries);
        bool ok = false;
        const qulonglong v = n.toULongLong(&ok);
        // toULongLong also accepts a plus sign and surrounding blanks, so "+5000" and " 5000" need
        // their own tests. Both limits are included: 1000 passes, 999 does not.
        if (!ok || n.startsWith('+') || n.trimmed() != n || v < 1000 || v > 10'000'000) {
            Refuse("--journal-entries takes a number from 1000 to 10000000, not '" + n + "'");
        }
        a.journalEntries = static_cast<std::size_t>(v);
    }
    // --map may be given several times and values() returns them all; value(), used for the other
    // options, returns only the last one given.
    for (const QString& m : parser.values(o.map)) a.maps.push_back(m.toStdString());
    a.unknown = parser.positionalArguments();
    // The parser returns these names without dashes, so "-platform" and "--platform" both end up
    // as "-platform".
    for (const QString& name : parser.unknownOptionNames()) a.unknown << "-" + name;
    return a;
}

}  // namespace

WindowCommandLine ReadWindowCommandLine(const QStringList& words) {
    QCommandLineParser parser;
    // -platform and the other options of Qt have one dash and a long name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const Options o;
    parser.addOptions(o.all());
    WindowCommandLine line;
    try {
        if (!parser.parse(words)) RefuseParserError(parser.errorText());
        // Comes before Values, so --help and --version answer even next to a bad --view name. A
        // missing value has already been refused by then.
        if (parser.isSet(o.help)) {
            line.exitCode = 0;
            line.text = ManualText(qt::kManual, ConfigDir(parser.value(o.configDir).toStdString()));
            return line;
        }
        if (parser.isSet(o.version)) {
            line.exitCode = 0;
            line.text = std::string("tq4710k ") + kVersion + "\n";
            return line;
        }
        line.args = Values(parser, o);
    } catch (const Refusal& r) {
        line.exitCode = 2;
        line.text = RefusalText(r.message);
    }
    return line;
}

std::optional<std::string> RefusedLeftOver(const WindowArgs& args, const QStringList& left) {
    for (const QString& arg : left) {  // the first in the order given
        for (const QString& word : args.unknown) {
            // The forms with an extra dash make up for the one lost in Values: "--foo=3" was
            // stored as "-foo" and is found by the last test, "--foo=".
            if (arg == word || arg == "-" + word || arg.startsWith(word + "=") ||
                arg.startsWith("-" + word + "=")) {
                return RefusalText("unknown argument '" + arg + "'");
            }
        }
    }
    return std::nullopt;
}

std::set<std::string> WindowOptionNames() {
    std::set<std::string> names;
    for (const auto& option : Options().all()) {
        for (const QString& n : option.names()) {
            names.insert((n.size() == 1 ? "-" : "--") + n.toStdString());
        }
    }
    return names;
}

}  // namespace tq
