// tq4710k-cli: every command of the TQ4710K tool for scripts and terminals.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/Commands.h"
#include "cli/PortsCommand.h"
#include "cli/Records.h"
#include "cli/Session.h"
#include "install/ConfigDir.h"
#include "install/Version.h"
#include "records/RecordStore.h"
#ifdef _WIN32
#include "win/Console.h"
#endif

int main(int argc, char** argv) {
    using namespace tq::cli;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    tq::win::PrepareConsole();
    const std::vector<std::string> args = tq::win::Utf8Arguments();
#else
    // A reader of stdout that goes away must not end the tool in the middle of a module.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
#endif
    std::string error;
    const auto inv = ParseCommandLine(args, error);
    if (!inv) {
        std::fprintf(stderr, "tq4710k-cli: %s\n%s\n", error.c_str(), UsageHint().c_str());
        return kExitUsage;
    }
    if (inv->help) {
        return PrintText(UsageText(tq::ConfigDir(inv->configDir.value_or(""))), kExitOk);
    }
    if (inv->version) return PrintText(std::string("tq4710k-cli ") + tq::kVersion + "\n", kExitOk);
    if (inv->command == Command::Ports) return ListPorts(*inv);
    if (inv->command == Command::Records) return ListRecords(*inv);
    // The record store first: when it cannot be written, nothing is sent.
    std::unique_ptr<tq::records::RecordStore> store;
    // A build that keeps no record files (Windows) runs unrecorded unless a store is named.
    const bool storeNamed = inv->records || std::getenv("TQ4710K_RECORDS");
    if (KeepsRecord(inv->command) && (tq::records::HaveRecordFiles() || storeNamed)) {
        store = OpenRunStore(*inv, error);
        if (!store) {
            Session::Error("record store unavailable: " + error + "; nothing was sent");
            return kExitRecords;
        }
    } else if (KeepsRecord(inv->command)) {
        // Never a unit programmed without a word: say that this run leaves no trace.
        Session::Error(
            "no production record is kept: this build has no record store (built "
            "without SQLite)");
    }
    Session session(*inv);
    if (const int code = session.open(); code != kExitOk) return code;
    return RunCommand(session, store.get());
}
