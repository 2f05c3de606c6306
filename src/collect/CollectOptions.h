#pragma once
// The command line of tq4710k-collect (its manual page, packaging/man/tq4710k-collect.1.in, is
// its --help).
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tq::collect {

struct CollectOptions {
    std::optional<std::string> configFile, configDir;
    bool check = false, verbose = false, help = false, version = false;
    std::string error;  // set: the command line cannot be used
};

CollectOptions ParseCollectOptions(const std::vector<std::string>& args);
// The names of the options the parser knows.
std::set<std::string> KnownCollectOptions();
const char* CollectManual();

}  // namespace tq::collect
