// The desktop's double-click time from an XSETTINGS block, and the settle time the
// panels take from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/double_click.hpp"
#include "ui/controls.hpp"

namespace kova {
namespace {

// Writes an XSETTINGS block as a settings manager does, in either byte order.
struct Block {
    bool big_endian = false;
    std::vector<std::uint8_t> bytes;
    std::uint32_t count = 0;

    // Writes the 12-byte header: the byte-order mark with three filler bytes, a serial, and a zero
    // count at offset 8 that done() replaces.
    explicit Block(bool msb_first) : big_endian(msb_first) {
        bytes = {static_cast<std::uint8_t>(msb_first ? 1 : 0), 0, 0, 0};
        number(7, 4);   // serial
        number(0, 4);   // count, set by done()
    }
    // Emits the value one byte at a time, so the result does not depend on the machine's own byte
    // order. As four bytes, 650 (0x028A) becomes 00 00 02 8A with the most significant byte first,
    // and 8A 02 00 00 otherwise.
    void number(std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (big_endian ? width - 1 - i : i);
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    // Pads to a multiple of four from the start of the block. The header is 12 bytes long, so this
    // also aligns each setting.
    void pad() {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
    }
    // Writes the part shared by all setting types and counts the setting. The value must follow
    // directly. The stored name length leaves out the padding, so a reader has to round it up to
    // find the next field.
    void head(std::uint8_t type, const std::string& name) {
        bytes.push_back(type);
        bytes.push_back(0);
        number(static_cast<std::uint32_t>(name.size()), 2);
        bytes.insert(bytes.end(), name.begin(), name.end());
        pad();
        number(3, 4);  // last-change serial
        ++count;
    }
    // Returns the block for chaining. On a temporary, the chain must end in done() within the same
    // expression, because the reference does not outlive it. The cast keeps the bits of negative
    // values, so -1 is written as FF FF FF FF.
    Block& integer(const std::string& name, std::int32_t value) {
        head(0, name);
        number(static_cast<std::uint32_t>(value), 4);
        return *this;
    }
    Block& string(const std::string& name, const std::string& value) {
        head(1, name);
        number(static_cast<std::uint32_t>(value.size()), 4);
        bytes.insert(bytes.end(), value.begin(), value.end());
        pad();
        return *this;
    }
    // Four 16-bit values make 8 bytes, so no padding is needed.
    Block& colour(const std::string& name) {
        head(2, name);
        for (int i = 0; i < 4; ++i) number(0xFFFF, 2);
        return *this;
    }
    // Fills in the count on a copy, in the block's own byte order, and leaves the block itself
    // unchanged.
    std::vector<std::uint8_t> done() const {
        std::vector<std::uint8_t> out = bytes;
        for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(count >> (8 * (big_endian ? 3 - i : i)));
        return out;
    }
};

constexpr const char* kName = "Net/DoubleClickTime";

// The string and the colour come before the wanted setting, so the reader must step over values of
// different sizes to reach it. An absent name gives nullopt, which keeps it apart from a real
// value such as -1.
TEST(XSettings, FindsTheIntegerAmongSettingsOfEveryTypeInBothByteOrders) {
    for (const bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        const auto block = Block(msb)
                               .string("Net/ThemeName", "Adwaita")
                               .colour("Gtk/Colour")
                               .integer("Net/DoubleClick", 111)  // a prefix of the name is another setting
                               .integer(kName, 650)
                               .integer("Net/DndDragThreshold", 8)
                               .done();
        EXPECT_EQ(xsettings_integer(block, kName), 650);
        EXPECT_EQ(xsettings_integer(block, "Net/DndDragThreshold"), 8);
        EXPECT_EQ(xsettings_integer(block, "Net/CursorBlinkTime"), std::nullopt);
        EXPECT_EQ(xsettings_integer(Block(msb).integer(kName, -1).done(), kName), -1);
    }
}

TEST(XSettings, RefusesMalformedBlocks) {
    // The first setting starts at byte 12, with its name length at bytes 14 and 15, and the second
    // starts at byte 48. The block is 80 bytes long, so dropping two cuts the final value in half.
    // The edits below rely on these offsets.
    const auto good = Block(false).string("Net/ThemeName", "Adwaita").integer(kName, 650).done();
    auto cut = [&](std::size_t keep) { return std::vector<std::uint8_t>(good.begin(), good.begin() + keep); };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"header only, cut", cut(8)},
        {"cut inside the string", cut(30)},
        {"cut inside the value", cut(good.size() - 2)},
        {"a string setting under the name", Block(false).string(kName, "650").done()},
    };
    auto bad_order = good;
    bad_order[0] = 2;
    cases.push_back({"unknown byte order", bad_order});
    auto bad_type = Block(false).integer("Other", 1).integer(kName, 650).done();
    bad_type[12] = 9;  // the first setting's type: its size is unknown, so is the rest
    cases.push_back({"unknown setting type", bad_type});
    auto long_name = good;
    long_name[14] = 0xFF;  // the first name's length runs past the end
    long_name[15] = 0xFF;
    cases.push_back({"name longer than the block", long_name});
    // More settings counted than the block holds, the one sought not among them.
    cases.push_back({"count past the end", Block(false).integer("Other", 1).done()});
    // This is the low byte of the count, so the block claims five settings but holds one. The
    // search must stop at the end of the data.
    cases.back().bytes[8] = 5;

    // The undamaged block still gives 650, so the refusals below come from the damage and not from
    // the base block.
    EXPECT_EQ(xsettings_integer(good, kName), 650);
    for (const Case& c : cases) EXPECT_EQ(xsettings_integer(c.bytes, kName), std::nullopt) << c.what;
}

// Half a second is a lower bound: longer times pass through unchanged, and shorter, zero or
// negative ones are raised to 0.5.
TEST(SettleTime, IsTheDoubleClickTimeButNeverUnderHalfASecond) {
    EXPECT_EQ(settle_seconds_for(0.9f), 0.9f);
    EXPECT_EQ(settle_seconds_for(0.5f), 0.5f);
    EXPECT_EQ(settle_seconds_for(0.4f), 0.5f);
    EXPECT_EQ(settle_seconds_for(0.0f), 0.5f);
    EXPECT_EQ(settle_seconds_for(-1.0f), 0.5f);
}

}  // namespace
}  // namespace kova
