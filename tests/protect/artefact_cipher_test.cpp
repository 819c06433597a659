// Sealing and opening artefacts with AES-256-GCM: layout, fresh nonces and every
// refusal of open.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protect/protect.hpp"

namespace kova {
namespace {

// Round-trips data through ArtefactCipher, then feeds open damaged, truncated and wrongly keyed
// input and compares the error text. A sealed value is a 12-byte nonce, the ciphertext and a
// 16-byte tag, and the sizes and byte offsets used throughout follow from that. The helpers build
// the fixed key, the sealed samples and the one-bit changes, while from_hex turns pairs of digits
// into bytes and drops an odd last digit.
Bytes from_hex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// The key is the same on each call, bytes 0xa0 to 0xbf, so values sealed by one call can be opened
// by another.
Bytes test_key() {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xa0 + i);
    return key;
}

// A success yields "<no error>", so input that opens unexpectedly shows up as a text mismatch,
// without asking a successful result for its error.
std::string error_text(const Result<Bytes>& result) { return result ? std::string("<no error>") : result.error().text(); }

TEST(ArtefactCipher, SealsToNonceCiphertextTagAndOpensBack) {
    // The sizes cover no data, a partial block, one byte short of the 16-byte AES block, exactly
    // one block and many blocks.
    for (std::size_t size : {0u, 1u, 15u, 16u, 4096u}) {
        Bytes plain(size);
        for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i);
        auto sealed = ArtefactCipher::seal(test_key(), plain);
        ASSERT_TRUE(sealed) << sealed.error().text();
        // The overhead is constant: 12 bytes of nonce and 16 of tag make 28, so 15 bytes seal to
        // 43.
        EXPECT_EQ(sealed->size(), size + 28);
        auto opened = ArtefactCipher::open(test_key(), *sealed);
        ASSERT_TRUE(opened) << opened.error().text();
        EXPECT_EQ(*opened, plain);
    }
}

// Reusing a GCM nonce under one key exposes relations between the plaintexts and makes forged tags
// possible, so two seals of the same data must differ in their first 12 bytes.
TEST(ArtefactCipher, SealingTwiceDrawsANewNonce) {
    Bytes plain = {'{', '"', 'u', 's', 'e', 'r', 's', '"', ':', '[', ']', '}'};
    auto first = ArtefactCipher::seal(test_key(), plain);
    auto second = ArtefactCipher::seal(test_key(), plain);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 40u);
    EXPECT_EQ(second->size(), 40u);
    EXPECT_NE(Bytes(first->begin(), first->begin() + 12), Bytes(second->begin(), second->begin() + 12));
    EXPECT_NE(*first, *second);
}

// Published AES-256-GCM vectors (all-zero key and 96-bit nonce): the sealed layout is
// exactly nonce, ciphertext, tag, with no associated data.
TEST(ArtefactCipher, OpensPublishedGcmVectors) {
    Bytes zero_key(32, 0);
    // These 28 bytes are only nonce and tag, so opening succeeds with an empty plaintext, which is
    // distinct from a failure.
    Bytes empty_sealed = from_hex("000000000000000000000000530f8afbc74536b9a963b4f1c4cb738b");
    auto empty = ArtefactCipher::open(zero_key, empty_sealed);
    ASSERT_TRUE(empty) << empty.error().text();
    EXPECT_TRUE(empty->empty());

    // The three literals join into 44 bytes: 12 of nonce, 16 of ciphertext and 16 of tag.
    Bytes block_sealed = from_hex(
        "000000000000000000000000"
        "cea7403d4d606b6e074ec5d3baf39d18"
        "d0d1c8a799996bf0265b98b5d48ab919");
    auto block = ArtefactCipher::open(zero_key, block_sealed);
    ASSERT_TRUE(block) << block.error().text();
    EXPECT_EQ(*block, Bytes(16, 0));
}

// The sealed input is a function pointer, so it is built when the test runs, not when the cases
// are registered. Only lambdas without captures convert to it.
struct OpenCase {
    const char* name;
    Bytes (*sealed)();
    const char* error;
};

// Five bytes seal to 33: nonce at 0 to 11, ciphertext at 12 to 16, tag at 17 to 32.
Bytes sealed_hello() { return *ArtefactCipher::seal(test_key(), Bytes{'h', 'e', 'l', 'l', 'o'}); }
// Works on its own copy and toggles a single bit; the index must lie within the value.
Bytes flip(Bytes b, std::size_t at) {
    b[at] ^= 0x04;
    return b;
}

class OpenRefuses : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenRefuses, WithItsText) {
    EXPECT_EQ(error_text(ArtefactCipher::open(test_key(), GetParam().sealed())), GetParam().error);
}

// The length error covers input up to the nonce's 12 bytes; the 13, 20 and 27 byte cases, too
// short to hold a full tag, report a decryption failure instead. Offsets 0, 13 and 32 hit the
// nonce, the second ciphertext byte and the last tag byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenRefuses,
    testing::Values(
        OpenCase{"empty", [] { return Bytes(); }, "encrypted artefact is too short"},
        OpenCase{"twelve_bytes", [] { return Bytes(12, 1); }, "encrypted artefact is too short"},
        OpenCase{"thirteen_bytes", [] { return Bytes(13, 1); }, "decrypt artefact"},
        OpenCase{"twenty_bytes", [] { return Bytes(20, 1); }, "decrypt artefact"},
        OpenCase{"one_short_of_a_tag", [] { return Bytes(27, 1); }, "decrypt artefact"},
        OpenCase{"flipped_nonce_bit", [] { return flip(sealed_hello(), 0); }, "decrypt artefact"},
        OpenCase{"flipped_ciphertext_bit", [] { return flip(sealed_hello(), 13); }, "decrypt artefact"},
        OpenCase{"flipped_tag_bit", [] { return flip(sealed_hello(), 32); }, "decrypt artefact"},
        OpenCase{"truncated", [] { Bytes b = sealed_hello(); b.pop_back(); return b; }, "decrypt artefact"},
        OpenCase{"other_key", [] { return *ArtefactCipher::seal(Bytes(32, 7), Bytes{'h', 'i'}); },
                 "decrypt artefact"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArtefactCipher, RefusesKeysThatAreNot32Bytes) {
    // A properly sealed value leaves the key length as the only cause of failure. Sixteen bytes
    // would suit AES-128 but is refused here, as are lengths one either side of 32.
    Bytes sealed = sealed_hello();
    for (std::size_t size : {0u, 16u, 31u, 33u}) {
        Bytes key(size, 1);
        EXPECT_EQ(error_text(ArtefactCipher::seal(key, Bytes{'x'})), "failed to initialise AES-GCM") << size;
        EXPECT_EQ(error_text(ArtefactCipher::open(key, sealed)), "failed to initialise AES-GCM") << size;
    }
    // The length of the sealed value is checked before the key.
    EXPECT_EQ(error_text(ArtefactCipher::open(Bytes(16, 1), Bytes(12, 0))), "encrypted artefact is too short");
}

}  // namespace
}  // namespace kova
