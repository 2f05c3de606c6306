// The collector's command line: what its parser knows against what its manual page (its
// --help) lists, and the command lines it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collect/CollectOptions.h"
#include "tests/support/ManualOptions.h"

namespace tq::collect {
namespace {

// Compares the option names the parser knows with those listed in the manual text, then runs the
// parser on argument lists and checks the error it returns. The comparison is for equality, so an
// option added to the parser or to the manual alone fails the test.
TEST(Options, TheCollectorKnowsTheOptionsItsManualLists) {
    const auto listed = test::ListedOptions(CollectManual());
    // Stops here when the section is missing, since at() below would throw.
    ASSERT_TRUE(listed.count("")) << "no OPTIONS";
    EXPECT_EQ(KnownCollectOptions(), listed.at(""));
}

TEST(Options, TheCollectorRefusesWhatItCannotUse) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "--config FILE is needed"},
        {{"--check"}, "--config FILE is needed"},
        {{"--config"}, "--config needs a file"},
        {{"--config", ""}, "--config needs a file"},
        {{"--config", "c.conf", "--config-dir"}, "--config-dir needs a folder"},
        {{"--config", "c.conf", "--colour"}, "unknown option '--colour'"},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseCollectOptions(c.args).error, c.says);
    const CollectOptions o =
        ParseCollectOptions({"-v", "--config", "c.conf", "--config-dir", "d", "--check"});
    // An empty error means the line was accepted, here with flags both before and after the file
    // and folder.
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.configFile.value_or(""), "c.conf");
    EXPECT_EQ(o.configDir.value_or(""), "d");
    EXPECT_TRUE(o.check && o.verbose && !o.help);
    EXPECT_EQ(ParseCollectOptions({"--help"}).error, "") << "--help needs no configuration";
}

}  // namespace
}  // namespace tq::collect
