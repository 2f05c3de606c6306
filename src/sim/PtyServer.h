#pragma once
// Serves a simulated module on a pseudo-terminal, on a thread of its own.
#include <memory>
#include <string>

#include "sim/Options.h"

namespace tq::sim {

class PtyServer {
public:
    explicit PtyServer(Options options);
    ~PtyServer();  // stops
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the pseudo-terminal pair and starts serving. False (with error) on failure.
    bool start(std::string* error = nullptr);
    // The path of the slave side, which a master opens as its serial port.
    const std::string& slavePath() const;
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tq::sim
