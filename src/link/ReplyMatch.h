#pragma once
// Whether the bytes that came back answer the request sent. The window takes a reply as it
// comes; the command-line tool and the module scan take only a reply that answers its request:
// from the address asked (the new one after a change of address), with the request's function
// code, byte count and the position it asked for. An adapter's local echo of the request is
// skipped, and every other whole frame is discarded. A Modbus exception from the address asked
// to the function sent is the module's answer too: it refused the request.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/Bytes.h"

namespace tq {

// One byte that a reply must carry to answer its request.
struct ExpectedByte {
    std::size_t index = 0;
    std::uint8_t value = 0;
    const char* name = "";  // "address", "function", "byte count", "position" ...
    bool hex = false;       // shown as two hexadecimal digits (function codes, registers)
};

// What the reply to one request looks like.
struct ReplyShape {
    std::size_t length = 0;  // the whole reply, CRC included
    std::vector<ExpectedByte> bytes;
};

// What the bytes at the head of the received ones are.
struct Verdict {
    enum class Kind {
        NeedMore,   // they may still become the reply, the echo or another frame
        Echo,       // the request itself, as an adapter echoes it
        Reply,      // the reply to the request
        Exception,  // a Modbus exception from the address asked, to the function sent
        Mismatch,   // a whole frame with a good CRC that does not answer the request
        Damaged,    // the head of the reply, whole, with a bad CRC
        Noise,      // a byte that begins no frame
    };
    Kind kind = Kind::NeedMore;
    std::size_t length = 0;  // the bytes it covers (Noise: 1)
    std::string why;         // Mismatch: "position 2 instead of 1"; Exception: ExceptionText
};

// "exception 02 (illegal data address)": a Modbus exception code, named for 01 to 04.
std::string ExceptionText(std::uint8_t code);

// Examines the head of rx. echoSkipped: the echo of this request has already been skipped (a
// second copy is taken for the reply, as the module's echo of a change to its own address is).
// quiet: the line has been quiet since the last byte, so that a head that has neither become the
// reply nor a frame is noise.
Verdict Examine(std::span<const std::uint8_t> rx, const Bytes& request, const ReplyShape& shape,
                bool echoSkipped, bool quiet);

// The bytes received and not yet examined: taken from the head in constant time per byte, so
// that a long run of noise is dropped byte by byte without moving the bytes behind it.
class RxBuffer {
  public:
    std::span<const std::uint8_t> view() const { return std::span(bytes_).subspan(head_); }
    std::size_t size() const { return bytes_.size() - head_; }
    bool empty() const { return size() == 0; }
    void append(std::span<const std::uint8_t> bytes);
    // Drops the first n bytes (at most size()).
    void consume(std::size_t n);
    void clear() {
        bytes_.clear();
        head_ = 0;
    }

  private:
    Bytes bytes_;
    std::size_t head_ = 0;  // bytes_ before it are gone
};

}  // namespace tq
