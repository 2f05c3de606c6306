#pragma once
// Serves a simulated module on a pseudo-terminal, on a thread of its own.
//
// The server keeps the slave side open itself, so a master may open and close it as often
// as it likes; stop() (or the destructor) closes both sides, which a master sees as the
// device vanishing. A request is answered as soon as it is complete; the inter-frame
// silence (kSilence without a byte) drops a partial frame.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "sim/Module.h"
#include "sim/Options.h"

namespace tq::sim {

class PtyServer {
  public:
    static constexpr std::chrono::milliseconds kSilence{20};

    explicit PtyServer(Options options);
    ~PtyServer();  // stops
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the pseudo-terminal pair and starts serving. False (with error) on failure.
    bool start(std::string* error = nullptr);
    // The path of the slave side, which a master opens as its serial port.
    const std::string& slavePath() const;
    void stop();

    // The module's state now (address, serial numbers, counts); safe from any thread.
    ModuleState snapshot() const;
    // Runs f on the module under the server's lock (to change it in a test).
    void withModule(const std::function<void(Module&)>& f);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tq::sim
