// What the command lines of the tool and the simulator know against what their manual pages
// (their --help) list: an option added to a parser but not described, or described but gone,
// fails here.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/CliOptions.h"
#include "cli/Manual.h"
#include "sim/Manual.h"
#include "sim/ParseOptions.h"

namespace tq {
namespace {

// The options a manual lists, as bash-completion.py reads them: under "" those of the entries
// of OPTIONS (lines "    -p, --port PORT"), under a command's name those of its synopsis in
// COMMANDS ("    poll [--function F] ...", further lines of it beginning with "[").
std::map<std::string, std::set<std::string>> Listed(const std::string& manual) {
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

TEST(Options, TheToolKnowsTheOptionsItsManualLists) {
    const auto known = cli::KnownOptions();
    const auto listed = Listed(cli::kManual);
    ASSERT_TRUE(listed.count("")) << "no OPTIONS";
    EXPECT_EQ(known.at(""), listed.at("")) << "the program's own options";
    std::set<std::string> commands, listedCommands;
    for (const auto& [name, options] : known) {
        if (name.empty()) continue;
        commands.insert(name);
        // A command's synopsis may name an option of the program that matters there (scan
        // --timeout); every option of its own is in its synopsis.
        const auto it = listed.find(name);
        if (it == listed.end()) continue;
        for (const auto& o : options) EXPECT_TRUE(it->second.count(o)) << name << " " << o;
        for (const auto& o : it->second) {
            EXPECT_TRUE(options.count(o) || known.at("").count(o)) << name << " " << o;
        }
    }
    for (const auto& [name, options] : listed) {
        if (!name.empty()) listedCommands.insert(name);
    }
    EXPECT_EQ(commands, listedCommands);
}

TEST(Options, TheSimulatorKnowsTheOptionsItsManualLists) {
    const auto listed = Listed(sim::kManual);
    ASSERT_TRUE(listed.count("")) << "no OPTIONS";
    EXPECT_EQ(sim::KnownOptions(), listed.at(""));
}

}  // namespace
}  // namespace tq
