// The typed name of an enrolment: trimming its Unicode white space.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "identity/enrolment.hpp"

namespace kova {
namespace {

struct TrimCase {
    const char* text;
    const char* trimmed;
};

class TrimWhiteSpace : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_white_space(GetParam().text), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Enrolment, TrimWhiteSpace,
    ::testing::Values(TrimCase{"", ""}, TrimCase{" \t\n\v\f\r", ""}, TrimCase{"\u3000\u00A0\u2000", ""},
                      TrimCase{"  Zoë  ", "Zoë"}, TrimCase{"\u2009a b\u2009", "a b"},
                      TrimCase{"\u200Ba\u200B", "\u200Ba\u200B"},  // U+200B is not White_Space
                      TrimCase{"\u180Ea", "\u180Ea"},              // nor is U+180E
                      TrimCase{"\u3000\xFF", "\xFF"},              // an invalid byte is kept
                      TrimCase{"\xC2\xA0x\xC2", "x\xC2"},          // a truncated sequence is kept
                      TrimCase{"\xE0\x80\xA0x", "\xE0\x80\xA0x"},  // an overlong space is not a space
                      TrimCase{"\x85x", "\x85x"}));                // a lone byte 0x85 is not U+0085

}  // namespace
}  // namespace kova
