#pragma once
// tq4710k-cli run as a program by the tests.
//
//   RunCli(args, peer, extraEnv)   runs the tool (TQ_BINARY_DIR/bin/tq4710k-cli) to its end
//                                  with stdout and stderr in files; while it runs, peer (when
//                                  given) plays the far end of the line. extraEnv entries are
//                                  "NAME=VALUE". Its production records go to a file of its
//                                  own (TQ4710K_RECORDS) unless extraEnv or args name a store.
//                                  Any other run of the tool by the test program has its
//                                  records in the program's own folder (TQ4710K_RECORDS).
//   Lines(text)                    the lines of a text.
#include <functional>
#include <string>
#include <vector>

namespace tq::test {

extern const std::string kCli;

struct CliResult {
    int code = -1;
    std::string out, err;
};

CliResult RunCli(const std::vector<std::string>& args, const std::function<void()>& peer = {},
                 const std::vector<std::string>& extraEnv = {});

std::vector<std::string> Lines(const std::string& text);
std::string ReadWhole(const std::string& path);

}  // namespace tq::test
