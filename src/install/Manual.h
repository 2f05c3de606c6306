#pragma once
// The text of a program's --help: its manual page rendered at build time (the header
// "FOLDER/Manual.h" of the program's folder), with the configuration folder of this run.
#include <string>
#include <string_view>

namespace tq {

// manual with its line "@RUN@" (where the manual page describes the configuration folder)
// replaced by "For this run:" and configDir on the line below; the line dropped when configDir
// is empty.
std::string ManualText(std::string_view manual, const std::string& configDir);

}  // namespace tq
