/*
 * Turns the command line into a CollectOptions through two tables, one of plain flags and one of
 * options that take a value. The same tables supply the set of known names, so the two cannot
 * drift apart. Parsing stops at the first error, which is left in the error field for the caller
 * to check before using the rest.
 */
#include "collect/CollectOptions.h"

#include "collect/Manual.h"

namespace tq::collect {

namespace {

// The parse of args; known, when given, takes the names of the options instead.
CollectOptions Parse(const std::vector<std::string>& args, std::set<std::string>* known) {
    CollectOptions o;
    struct Flag {
        const char* name;
        bool* out;
    };
    const Flag flags[] = {{"--check", &o.check}, {"-v", &o.verbose},  {"--verbose", &o.verbose},
                          {"-h", &o.help},       {"--help", &o.help}, {"--version", &o.version}};
    struct Valued {
        const char* name;
        std::optional<std::string>* out;
        const char* needs;
    };
    const Valued valued[] = {{"--config", &o.configFile, "a file"},
                             {"--config-dir", &o.configDir, "a folder"}};
    if (known) {
        for (const Flag& f : flags) known->insert(f.name);
        for (const Valued& v : valued) known->insert(v.name);
        return o;
    }
    for (std::size_t i = 0; i < args.size() && o.error.empty(); ++i) {
        const std::string& a = args[i];
        bool taken = false;
        for (const Flag& f : flags) {
            if (a == f.name) *f.out = taken = true;
        }
        for (const Valued& v : valued) {
            if (a != v.name) continue;
            taken = true;
            // The next argument is taken as it stands, even with a leading dash: "--config
            // --check" names a file "--check". An empty one counts as missing.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                o.error = a + " needs " + v.needs;
            } else {
                *v.out = args[++i];
            }
        }
        if (!taken) o.error = "unknown option '" + a + "'";
    }
    // Help and version work alone; otherwise a caller that sees no error may dereference
    // configFile.
    if (o.error.empty() && !o.help && !o.version && !o.configFile) {
        o.error = "--config FILE is needed";
    }
    return o;
}

}  // namespace

CollectOptions ParseCollectOptions(const std::vector<std::string>& args) {
    return Parse(args, nullptr);
}

std::set<std::string> KnownCollectOptions() {
    std::set<std::string> names;
    Parse({}, &names);
    return names;
}

const char* CollectManual() {
    return kManual;
}

}  // namespace tq::collect
