// SHA-256 against the published test vectors, fed whole and in pieces, and of files.
#include "link/Sha256.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tq {
namespace {

struct Vector {
    std::string message;
    const char* digest;
};

const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
     "nopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, StandardVectorsWholeAndInPieces) {
    for (const Vector& v : kVectors) {
        EXPECT_EQ(Sha256::HexOf(v.message), v.digest) << v.message.size() << " bytes";
        // Pieces shorter, as long as and longer than a 64-byte block, split at the padding.
        for (std::size_t piece : {1, 3, 55, 56, 63, 64, 65, 130}) {
            Sha256 h;
            for (std::size_t at = 0; at < v.message.size(); at += piece) {
                h.update(std::string_view(v.message).substr(at, piece));
            }
            EXPECT_EQ(Sha256::Hex(h.finish()), v.digest) << v.message.size() << "/" << piece;
        }
    }
}

TEST(Sha256, PaddingAtTheBlockBoundaries) {
    // Lengths 55, 56 and 64 put the length field in the same, the next and a fresh block
    // (digests from sha256sum).
    EXPECT_EQ(Sha256::HexOf(std::string(55, 'a')),
              "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    EXPECT_EQ(Sha256::HexOf(std::string(56, 'a')),
              "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
    EXPECT_EQ(Sha256::HexOf(std::string(64, 'a')),
              "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(Sha256, OfAFileAndOfAMissingOne) {
    char path[] = "/tmp/tq-sha256-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    std::string hex, error;
    ASSERT_TRUE(Sha256OfFile(path, hex, &error)) << error;
    EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::remove(path);
    EXPECT_FALSE(Sha256OfFile(path, hex, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

}  // namespace
}  // namespace tq
