#pragma once
// The window's command line: one QCommandLineParser, read once before QApplication exists, so
// that --help, --version and a refusal need no display. What it does not know is left to Qt
// (-platform offscreen), which QApplication takes from the command line; whatever is still
// there afterwards is refused (RefusedLeftOver).
#include <QStringList>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "views/ViewSettings.h"

namespace tq {

struct WindowArgs {
    std::string configDir;
    std::vector<std::string> maps;
    bool simulate = false;
    std::optional<View> view;
    std::optional<Language> language;  // this run only; the menu's choice is kept
    std::optional<std::string> records;
    std::optional<std::size_t> journalEntries;
    QStringList unknown;  // what the parser did not know: Qt's options, or mistakes
};

struct WindowCommandLine {
    WindowArgs args;
    // Set when the program ends here: 0 after --help or --version (text for stdout), 2 on bad
    // usage (text for stderr).
    std::optional<int> exitCode;
    std::string text;
};

// words: the command line, the program's name first.
WindowCommandLine ReadWindowCommandLine(const QStringList& words);

// The refusal (text for stderr, exit 2) of what neither the parser nor QApplication took;
// left: QApplication::arguments() without the program's name. Empty when all was taken.
std::optional<std::string> RefusedLeftOver(const WindowArgs& args, const QStringList& left);

// The options the command line knows ("--config-dir", "-h", ...).
std::set<std::string> WindowOptionNames();

}  // namespace tq
