#pragma once
#include "cli/CliOptions.h"

namespace tq::cli {

// tq4710k-cli ports: the serial devices of the machine, one a line, with the port numbers
// each stands for; then the assignments whose device is absent or a TCP address.
int ListPorts(const Invocation& inv);

}  // namespace tq::cli
