// The collector's configuration as it is read: the defaults a short file gets, comments, and
// the topic levels made of names. (What is refused, with its line, is in
// integration/collect_test.cpp, through the program.)
#include "collect/CollectConfig.h"

#include <gtest/gtest.h>

#include <string>

namespace tq::collect {
namespace {

// Reads small configuration texts and compares the resulting fields, from the names and ports that
// are filled in to the place where a comment cuts a value. Parse reports a refused text as a
// failure that does not stop the test and goes on with a default configuration, so the comparisons
// after it still run. The last test calls ParseCollectConfig itself, because there a refusal and
// its message are the expected outcome.
CollectConfig Parse(const std::string& text) {
    std::string error;
    auto c = ParseCollectConfig(text, error);
    EXPECT_TRUE(c) << error;
    return c.value_or(CollectConfig{});
}

TEST(CollectConfig, AShortFileGetsItsNameClientAndPortFromWhatItGives) {
    struct Case {
        const char* text;
        const char* name;
        const char* client;
        int port;
    } cases[] = {
        {"[line]\nport = /dev/ttyUSB0\nmodules = 1\n", "ttyUSB0", "tq4710k-ttyUSB0", 1883},
        {"[line]\nport = tcp://10.0.0.5:4001\nmodules = 1\n", "4001", "tq4710k-4001", 1883},
        {"[line]\nport = COM3\nmodules = 1\nname = hall/2 #a\n[mqtt]\ncafile = ca.pem\n", "hall_2",
         "tq4710k-hall_2", 8883},
        {"[line]\nport = COM3\nmodules = 1\n[mqtt]\ncafile = ca.pem\nport = 1884\n"
         "client_id = me\n",
         "COM3", "me", 1884},
    };
    // Without a given name, the part of the port after its last slash or colon is used, and the
    // client id builds on it. A cafile moves the default broker port from 1883 to 8883, but a
    // given port such as 1884 wins.
    for (const Case& k : cases) {
        const CollectConfig c = Parse(k.text);
        EXPECT_EQ(c.line.name, k.name) << k.text;
        EXPECT_EQ(c.mqtt.clientId, k.client) << k.text;
        EXPECT_EQ(c.mqtt.portOrDefault(), k.port) << k.text;
    }
}

TEST(CollectConfig, ACommentEndsAValueOnlyAfterABlank) {
    const CollectConfig c = Parse(
        "; the line\n[line]  # here\nport = /dev/x\t# the adapter\nmodules = 1-3,9\n"
        "[mqtt]\npassword = a#b;c # not the password\nusername = u;v\n");
    EXPECT_EQ(c.line.port, "/dev/x");
    // A range includes both ends, so 1-3,9 gives 1, 2, 3 and 9.
    EXPECT_EQ(c.line.modules, (std::vector<int>{1, 2, 3, 9}));
    EXPECT_EQ(c.mqtt.password.value_or("?"), "a#b;c");
    EXPECT_EQ(c.mqtt.username, "u;v");
}

TEST(CollectConfig, TopicLevelsHoldNoSeparatorWildcardOrControl) {
    EXPECT_EQ(TopicLevel("line 1"), "line 1");
    // Characters are replaced one for one: the two control characters at the end give two
    // underscores.
    EXPECT_EQ(TopicLevel("a/b+c#d\x01\x7f"), "a_b_c_d__");
}

TEST(CollectConfig, PasswordAndItsFileAreOneOrTheOther) {
    std::string error;
    EXPECT_FALSE(ParseCollectConfig(
        "[line]\nport=x\nmodules=1\n[mqtt]\npassword=a\npassword_file=/p\n", error));
    EXPECT_NE(error.find("either password or password_file"), std::string::npos) << error;
    EXPECT_FALSE(
        ParseCollectConfig("[line]\nport=x\nmodules=1\n[mqtt]\ncafile=a\ncertfile=c\n", error));
    EXPECT_NE(error.find("certfile and keyfile go together"), std::string::npos) << error;
}

}  // namespace
}  // namespace tq::collect
