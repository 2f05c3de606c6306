#pragma once
// SHA-256 of bytes and of files, for naming exactly which file went into a module.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tq {

class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // The digest of everything given so far; the object is spent afterwards.
    Digest finish();

    // 64 lower-case hexadecimal digits.
    static std::string Hex(const Digest& digest);
    static std::string HexOf(std::string_view bytes);

  private:
    void block(const std::uint8_t* p);
    std::array<std::uint32_t, 8> h_;
    std::array<std::uint8_t, 64> buf_{};
    std::size_t used_ = 0;
    std::uint64_t bits_ = 0;
};

// The SHA-256 of a file's bytes as 64 hexadecimal digits; false (with error naming the file
// and the reason) when it cannot be read.
bool Sha256OfFile(const std::string& path, std::string& hex, std::string* error);

}  // namespace tq
