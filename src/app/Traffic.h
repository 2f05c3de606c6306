#pragma once
// What the window tells an observer of its traffic (the traffic journal): every frame the
// transmit steps write, every event the receive dispatcher handles with the bytes it read, and
// bytes thrown away unread before a frame goes out. Called on the window's thread, inside the
// handler, before the handler goes on; an observer only takes note.
#include <cstdint>
#include <span>

namespace tq {

class TrafficObserver {
  public:
    virtual ~TrafficObserver() = default;
    // Just before a frame is handed to the port: the time it goes out.
    virtual void frameWriting() {}
    // A frame handed to the port (written: the port took it); cmdState is CmdState then.
    virtual void frameSent(std::span<const std::uint8_t> frame, std::int16_t cmdState,
                           bool written) = 0;
    // Bytes taken from the port: by a receive event, or by the tool outside of one (the rest
    // of a reply it collects itself).
    virtual void bytesReceived(std::span<const std::uint8_t> bytes, std::int16_t cmdState) = 0;
    // Bytes discarded unread (waiting when the next frame went out, or drained by the tool).
    virtual void bytesDropped(std::span<const std::uint8_t> bytes, std::int16_t cmdState) = 0;
    // An event of the port other than receive (CommEvent code).
    virtual void portEvent(int code, std::int16_t cmdState) = 0;
};

}  // namespace tq
