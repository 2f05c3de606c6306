// What the command lines of the tool and the simulator know against what their manual pages
// (their --help) list: an option added to a parser but not described, or described but gone,
// fails here.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/CliOptions.h"
#include "cli/Manual.h"
#include "sim/Manual.h"
#include "sim/ParseOptions.h"
#include "tests/support/ManualOptions.h"

namespace tq {
namespace {

TEST(Options, TheToolKnowsTheOptionsItsManualLists) {
    const auto known = cli::KnownOptions();
    const auto listed = test::ListedOptions(cli::kManual);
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
    const auto listed = test::ListedOptions(sim::kManual);
    ASSERT_TRUE(listed.count("")) << "no OPTIONS";
    EXPECT_EQ(sim::KnownOptions(), listed.at(""));
}

}  // namespace
}  // namespace tq
