/*
 * Checks the data built into the program and the GLSL line chosen for a context. The icon is read
 * through its alpha bytes at chosen points, the font through its first four bytes, and the version
 * lines through a table. The cases share no state and need neither a window nor a GL context.
 */
#include "shell/embedded.hpp"
#include "shell/gl_picture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kova {
namespace {

// Pixels lie row by row, four bytes each with alpha last: at a side of 256, (12, 12) reads byte
// (12 * 256 + 12) * 4 + 3 = 12339.
std::uint8_t icon_alpha(int x, int y) { return embedded_icon_bytes()[(static_cast<std::size_t>(y) * kIconSide + x) * 4 + 3]; }

TEST(EmbeddedIcon, IsA256SquareRgbaTileWithTransparentCorners) {
    ASSERT_EQ(embedded_icon_size, 262'144u);
    // (12, 12) is clear while (128, 12) and (12, 128) below are opaque, which pins the corners as
    // cut away rather than the whole edge.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {255, 0}, {0, 255}, {255, 255}, {12, 12}}) {
        EXPECT_EQ(icon_alpha(x, y), 0) << x << "," << y;
    }
    for (auto [x, y] : std::vector<std::pair<int, int>>{{128, 128}, {128, 12}, {12, 128}, {40, 40}, {215, 215}}) {
        EXPECT_EQ(icon_alpha(x, y), 255) << x << "," << y;
    }
}

TEST(EmbeddedFont, HoldsAnOpenTypeFile) {
    auto font = embedded_font_bytes();
    ASSERT_GT(font.size(), 10'000u);
    bool cff = std::memcmp(font.data(), "OTTO", 4) == 0;
    // memcmp is needed because this tag starts with a zero byte, where a string comparison would
    // stop.
    bool truetype = std::memcmp(font.data(), "\0\1\0\0", 4) == 0 || std::memcmp(font.data(), "true", 4) == 0;
    EXPECT_TRUE(cff || truetype);
}

TEST(GlslVersion, MatchesTheContextVersion) {
    struct Case {
        int major, minor;
        const char* line;
    };
    // The "core" suffix starts at 3.3, and 2.1 still gets the line of 3.0.
    const std::vector<Case> cases = {
        {3, 2, "#version 150"},      {3, 0, "#version 130"},      {3, 1, "#version 140"},
        {3, 3, "#version 330 core"}, {4, 1, "#version 410 core"}, {4, 6, "#version 460 core"},
        {2, 1, "#version 130"},
    };
    for (const Case& c : cases) EXPECT_EQ(glsl_version_for(c.major, c.minor), c.line) << c.major << "." << c.minor;
}

}  // namespace
}  // namespace kova
