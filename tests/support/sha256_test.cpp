// The tests' SHA-256 against the standard's examples, fed whole and in
// pieces that straddle the 64-byte blocks.
#include <gtest/gtest.h>

#include <string>

#include "support/sha256.h"

namespace {

TEST(Sha256, GivesTheStandardDigests) {
    EXPECT_EQ(sha256Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits in the block that ends the data.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(sha256Hex(two.data(), two.size()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, GivesTheSameDigestWhateverThePieces) {
    const std::string million(1000000, 'a');
    for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(4093), million.size()}) {
        Sha256 hash;
        for (size_t at = 0; at < million.size(); at += piece)
            hash.add(million.data() + at, std::min(piece, million.size() - at));
        EXPECT_EQ(hash.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0") << piece;
    }
}

}  // namespace
