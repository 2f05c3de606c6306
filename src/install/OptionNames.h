#pragma once
// The names of the options a command-line parser knows (a CLI11 App): "--port" and "-p" for
// -p, --port. A template, so that this layer needs no parser of its own.
#include <set>
#include <string>

namespace tq {

template <class App>
std::set<std::string> OptionNamesOf(const App& app) {
    std::set<std::string> names;
    for (const auto* option : app.get_options()) {
        for (const auto& l : option->get_lnames()) names.insert("--" + l);
        for (const auto& s : option->get_snames()) names.insert("-" + s);
    }
    return names;
}

}  // namespace tq
