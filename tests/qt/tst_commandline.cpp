// The window's command line (CommandLine.h): what the parser knows is what the manual page
// (--help) lists; values are checked before the window system starts; what neither the parser
// nor Qt takes is refused.
#include <QtTest>
#include <string>

#include "CommandLine.h"
#include "qt/Manual.h"
#include "tests/support/ManualOptions.h"

// Hands the parser argument lists, program name first, and checks the result it returns. An empty
// exitCode means the start may go on with the values in args; a set one comes with text to show, 2
// for a refused value and 0 for help. Arguments the parser does not know are judged in a second
// step, RefusedLeftOver, once Qt has taken its own. The tests share no state, so their order does
// not matter.
class TestCommandLine : public QObject {
    Q_OBJECT
  private slots:
    void knowsTheOptionsItsManualLists() {
        const auto listed = tq::test::ListedOptions(tq::qt::kManual);
        // Checked first because QVERIFY leaves the test on failure, so at("") below is not reached
        // without its key.
        QVERIFY(listed.count(""));
        QCOMPARE(tq::WindowOptionNames(), listed.at(""));
    }

    void readsEachOption() {
        // Both spellings of --map are mixed on purpose: only the first equals sign ends the option
        // name, so --map=4=/dev/ttyUSB0 yields 4=/dev/ttyUSB0, and a repeated option adds to the
        // list in order.
        const auto line = tq::ReadWindowCommandLine(
            {"tq4710k", "--config-dir", "/tmp/x", "--map=4=/dev/ttyUSB0", "--map", "5=/dev/b",
             "--simulate", "--view", "chart", "--language", "en", "--records", "r.db",
             "--journal-entries", "1000"});
        QVERIFY2(!line.exitCode, line.text.c_str());
        QCOMPARE(line.args.configDir, std::string("/tmp/x"));
        QCOMPARE(line.args.maps, (std::vector<std::string>{"4=/dev/ttyUSB0", "5=/dev/b"}));
        QVERIFY(line.args.simulate);
        QVERIFY(line.args.view == tq::View::Chart);
        QVERIFY(line.args.language == tq::Language::English);
        QCOMPARE(*line.args.records, std::string("r.db"));
        QCOMPARE(*line.args.journalEntries, std::size_t{1000});
        QVERIFY(line.args.unknown.isEmpty());
    }

    // Qt Test pairs this with the test by the _data suffix and runs that test once per row; column
    // names and types must match its QFETCH lines.
    void refusesBadValuesNamingTheOption_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::newRow("view") << QStringList{"--view", "big"} << "not 'big'";
        QTest::newRow("language") << QStringList{"--language", "de"} << "not 'de'";
        QTest::newRow("no value") << QStringList{"--records"} << "--records needs a value";
        QTest::newRow("flag value") << QStringList{"--simulate=yes"} << "--simulate takes no value";
        QTest::newRow("entries") << QStringList{"--journal-entries", "10000001"}
                                 << "not '10000001'";
        QTest::newRow("entries sign") << QStringList{"--journal-entries", "+5000"} << "not '+5000'";
        // An empty value after the equals sign is refused too, with a different message from a
        // missing one.
        QTest::newRow("empty folder")
            << QStringList{"--config-dir="} << "--config-dir needs a folder";
    }
    void refusesBadValuesNamingTheOption() {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        const auto line = tq::ReadWindowCommandLine(QStringList{"tq4710k"} + args);
        QCOMPARE(line.exitCode, std::optional<int>(2));
        QVERIFY2(QString::fromStdString(line.text).contains(said), line.text.c_str());
    }

    void leavesQtItsOptionsAndRefusesTheRest() {
        const auto line =
            tq::ReadWindowCommandLine({"tq4710k", "-platform", "offscreen", "--bogus", "stray"});
        QVERIFY2(!line.exitCode, line.text.c_str());
        // QApplication took -platform offscreen: the rest is left.
        QVERIFY(!tq::RefusedLeftOver(line.args, {}));
        // The second argument is what Qt left over, so -platform and offscreen are absent from it.
        const auto refused = tq::RefusedLeftOver(line.args, {"--bogus", "stray"});
        QVERIFY(refused);
        QVERIFY2(refused->find("unknown argument '--bogus'") != std::string::npos,
                 refused->c_str());
    }

    void answersHelpWithTheManualAndTheFolderOfTheRun() {
        // The folder comes before -h, and the help text must show it.
        const auto line = tq::ReadWindowCommandLine({"tq4710k", "--config-dir", "/tmp/cfg", "-h"});
        QCOMPARE(line.exitCode, std::optional<int>(0));
        QVERIFY(line.text.rfind("NAME\n", 0) == 0);
        QVERIFY2(line.text.find("For this run:\n            /tmp/cfg\n") != std::string::npos,
                 line.text.c_str());
        QVERIFY(line.text.find("@RUN@") == std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
