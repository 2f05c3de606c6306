// tq4710k-sim: a simulated TQ4710K module, or a bus of them, on a pseudo-terminal or TCP.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "install/Version.h"
#include "sim/ParseOptions.h"
#include "sim/PtyServer.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    tq::sim::ParsedOptions parsed = tq::sim::ParseOptions(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "tq4710k-sim: %s\nTry 'tq4710k-sim --help'.\n", parsed.error.c_str());
        return 2;
    }
    if (parsed.help) {
        std::fputs(tq::sim::UsageText(), stdout);
        return 0;
    }
    if (parsed.version) {
        std::printf("tq4710k-sim %s\n", tq::kVersion);
        return 0;
    }
    // The signals are taken by sigwait below; the serving thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    tq::sim::PtyServer server(parsed.options);
    // Each return of a vanished device prints its path, as the first line does.
    server.setOnReturn([](const std::string& path) {
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);
    });
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "tq4710k-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", server.slavePath().c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&signals, &sig);
    server.stop();
    return 0;
}
