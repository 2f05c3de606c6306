#pragma once
// The options a manual page lists, read from the text of --help
// (tests/integration/options_test.cpp, tests/qt/tst_commandline.cpp hold them against what each
// parser knows).
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace tq::test {

// The options a manual lists, as bash-completion.py reads them: under "" those of the entries
// of OPTIONS (lines "    -p, --port PORT"), under a command's name those of its synopsis in
// COMMANDS ("    poll [--function F] ...", further lines of it beginning with "[").
inline std::map<std::string, std::set<std::string>> ListedOptions(const std::string& manual) {
    static const std::regex option(R"((?:^|[\s\[|])(--[a-z][\w-]*|-[a-zA-Z])(?![\w-]))");
    static const std::regex command(R"(^    ([a-z][a-z-]*)(?=$| \[| [A-Z]| -)(.*))");
    static const std::regex further(R"(^ {5,}\[.*)");
    std::map<std::string, std::set<std::string>> listed;
    std::istringstream lines(manual);
    std::string line, section, current;
    auto take = [&listed](const std::string& where, const std::string& text) {
        auto& names = listed[where];
        for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
            names.insert((*it)[1]);
        }
    };
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!line.empty() && line[0] != ' ') {
            section = line;
        } else if (section == "OPTIONS" && line.rfind("    -", 0) == 0) {
            take("", line);
        } else if (section == "COMMANDS" && std::regex_match(line, m, command)) {
            current = m[1];
            take(current, m[2]);
        } else if (section == "COMMANDS" && !current.empty() && std::regex_match(line, further)) {
            take(current, line);
        } else {
            current.clear();
        }
    }
    return listed;
}

}  // namespace tq::test
