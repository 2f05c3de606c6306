#pragma once
// Splits a fuzzer's input into a few texts and a byte tail.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tq::fuzz {

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    // A text up to the next 0xFF byte (or the end).
    std::string text() {
        std::string s;
        while (p_ < end_ && *p_ != 0xFF) s.push_back(static_cast<char>(*p_++));
        if (p_ < end_) ++p_;
        return s;
    }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
    std::vector<std::uint8_t> rest() {
        std::vector<std::uint8_t> r(p_, end_);
        p_ = end_;
        return r;
    }

  private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

}  // namespace tq::fuzz
