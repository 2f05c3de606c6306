#pragma once
// Serves a simulated module, or a bus of them, on a pseudo-terminal, on a thread of its own.
//
// The server keeps the slave side open itself, so a master may open and close it as often
// as it likes; stop() (or the destructor) closes both sides, which a master sees as the
// device vanishing. A request is answered as soon as it is complete, or at the time the
// delay options give it (answers are scheduled: the server keeps receiving meanwhile); the
// inter-frame silence (kSilence without a byte) drops a partial frame. The master's rate is
// read from the pseudo-terminal (both sides share one setting) whenever bytes pass.
#include <chrono>
#include <cstddef>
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

    // The state now (address, serial numbers, counts) of the module, or of module index of a
    // bus in the order of --bus; safe from any thread.
    ModuleState snapshot(std::size_t index = 0) const;
    std::size_t moduleCount() const;
    // Runs f on a module under the server's lock (to change it in a test).
    void withModule(const std::function<void(Module&)>& f, std::size_t index = 0);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tq::sim
