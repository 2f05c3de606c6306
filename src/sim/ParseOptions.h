#pragma once
// The command line of tq4710k-sim, parsed strictly.
#include <set>
#include <string>
#include <vector>

#include "sim/Options.h"

namespace tq::sim {

struct ParsedOptions {
    Options options;
    bool help = false;
    bool version = false;
    std::string error;  // empty when the command line is good
};

// args without the program name. "--opt VALUE" and "--opt=VALUE" both work; a repeated
// option takes its last value. Anything unknown, missing or out of range is an error.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

// The options the command line knows.
std::set<std::string> KnownOptions();

// The text of --help: the manual page.
const char* UsageText();

}  // namespace tq::sim
