#pragma once
// Serves a simulated module, or a bus of them, on a pseudo-terminal, on a thread of its own.
//
// The server keeps the slave side open itself, so a master may open and close it as often
// as it likes; stop() (or the destructor) closes both sides, which a master sees as the
// device vanishing. A request is answered as soon as it is complete, or at the time the
// delay options give it (answers are scheduled: the server keeps receiving meanwhile); the
// inter-frame silence (kSilence without a byte) drops a partial frame. The master's rate is
// read from the pseudo-terminal (both sides share one setting) whenever bytes pass. With
// options.tcp it serves a TCP listening socket instead, one connection at a time. The device
// can vanish (all of its descriptors close, the link goes) and come back at the same link or
// port, as the vanish options say.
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
    static constexpr std::chrono::milliseconds kTcpSilence{500};

    explicit PtyServer(Options options);
    ~PtyServer();  // stops
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the pseudo-terminal pair and starts serving. False (with error) on failure.
    bool start(std::string* error = nullptr);
    // The path of the slave side, which a master opens as its serial port (with --tcp,
    // tcp://HOST:PORT), as the device first appeared; it does not change.
    const std::string& slavePath() const;
    // The path now: after a return, the new pseudo-terminal's (options.link stays the same).
    std::string currentPath() const;
    void stop();

    // Whether the device is there now (not vanished), and how often it has appeared.
    bool present() const;
    int appearances() const;
    // Called on the server's thread with the new path each time the device comes back.
    // Set it before start().
    void setOnReturn(std::function<void(const std::string&)> f);
    // Makes the device vanish at once, or come back, from any thread; the options' own
    // vanishing and returns go on as before (a device vanished here comes back only here).
    void vanish();
    void comeBack();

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
