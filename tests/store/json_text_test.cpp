// JSON string texts: characters that stand for themselves, escapes, and text that is
// not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "store/json_text.hpp"

namespace kova {
namespace {

TEST(JsonString, EscapesWhatJsonRequires) {
    struct Case {
        std::string text, json;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"cold-start", "\"cold-start\""},
        {" ~", "\" ~\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {"\t\n\x1f", "\"\\t\\n\\u001f\""},
        {"\x7f", "\"\x7f\""},
        {"\xc3\xa9", "\"\xc3\xa9\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const Case& c : cases) {
        std::string out = "x";
        ASSERT_TRUE(append_json_string(out, c.text)) << c.text;
        EXPECT_EQ(out, "x" + c.json) << c.text;
    }
    std::string out;
    EXPECT_FALSE(append_json_string(out, "a\xff"));
}

}  // namespace
}  // namespace kova
