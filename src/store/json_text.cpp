/*
 * Escapes strings for JSON output and reads JSON text into a JsonValue tree, both through
 * nlohmann's library. For reading, the library's SAX parser calls TreeBuilder as it meets values,
 * keys and brackets, and the builder attaches them to the innermost open container. A callback
 * that returns false stops the parse, leaving its reason in the builder's error for parse_json to
 * report.
 */
#include "store/json_text.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kova {
namespace {

using nlohmann::json;

// Builds a JsonValue tree from the parser's events, keeping repeated members.
struct TreeBuilder {
    JsonValue root;
    // These pointers reach into the parents' items vectors. They stay valid because only the
    // innermost container grows: a parent gets no new item, and so cannot reallocate, until its
    // open child is popped.
    std::vector<JsonValue*> open;  // innermost container last
    bool have_root = false;
    std::size_t max_depth = kMaxJsonDepth;
    std::string error;

    JsonValue* add(JsonValue value) {
        if (open.empty()) {
            root = std::move(value);
            have_root = true;
            return &root;
        }
        auto& items = open.back()->items;
        items.push_back(std::move(value));
        return &items.back();
    }
    bool scalar(JsonValue value) {
        add(std::move(value));
        return true;
    }
    bool start(JsonValue::Kind kind) {
        // With a limit of 64, the 64th nested container still opens and the 65th is refused;
        // scalars do not count.
        if (open.size() >= max_depth) {
            error = "nesting deeper than " + std::to_string(max_depth) + " levels";
            return false;
        }
        JsonValue value;
        value.kind = kind;
        open.push_back(add(std::move(value)));
        return true;
    }

    bool null() { return scalar({}); }
    bool boolean(bool b) {
        JsonValue v;
        v.kind = JsonValue::Kind::Bool;
        v.boolean = b;
        return scalar(std::move(v));
    }
    bool number_integer(json::number_integer_t n) {
        JsonValue v;
        v.kind = JsonValue::Kind::Negative;
        v.negative = n;
        return scalar(std::move(v));
    }
    bool number_unsigned(json::number_unsigned_t n) {
        JsonValue v;
        v.kind = JsonValue::Kind::Unsigned;
        v.unsigned_ = n;
        return scalar(std::move(v));
    }
    bool number_float(json::number_float_t x, const json::string_t& raw) {
        JsonValue v;
        v.kind = JsonValue::Kind::Float;
        v.number = x;
        // An integer too large for 64 bits also arrives here, so 18446744073709551616 keeps its
        // exact digits in text while number is rounded.
        v.text = raw;
        // The parser may hand the token back with the locale's decimal separator.
        for (char& c : v.text) {
            if (!(c >= '0' && c <= '9') && c != '-' && c != '+' && c != 'e' && c != 'E') c = '.';
        }
        return scalar(std::move(v));
    }
    bool string(json::string_t& s) {
        JsonValue v;
        v.kind = JsonValue::Kind::String;
        v.text = std::move(s);
        return scalar(std::move(v));
    }
    bool binary(json::binary_t&) {
        error = "binary value in JSON text";
        return false;
    }
    bool start_object(std::size_t) { return start(JsonValue::Kind::Object); }
    bool key(json::string_t& k) {
        // The key comes before its value, whose add() then fills the same index in items.
        open.back()->keys.push_back(std::move(k));
        return true;
    }
    bool end_object() {
        open.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return start(JsonValue::Kind::Array); }
    bool end_array() {
        open.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error = ex.what();
        return false;
    }
};

}  // namespace

Result<void> append_json_string(std::string& out, std::string_view text) {
    // Printable ASCII other than the quote and the backslash stands for itself.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        // Bytes of 0x80 and up fail this test whether char is signed (negative) or unsigned (above
        // 0x7E), so non-ASCII text goes to the library, which checks its UTF-8.
        return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
    });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
        return {};
    }
    try {
        // dump() throws on invalid UTF-8 before anything is appended, so out is unchanged on
        // failure.
        out += json(std::string(text)).dump();
    } catch (const json::exception& ex) {
        return fail(ex.what());
    }
    return {};
}

Result<JsonValue> parse_json(std::string_view text, std::size_t max_depth) {
    TreeBuilder builder;
    builder.max_depth = max_depth;
    bool ok = false;
    try {
        // Anything but whitespace after the first value is a parse error, as is empty text.
        ok = json::sax_parse(text.data(), text.data() + text.size(), &builder);
    } catch (const json::exception& ex) {
        return fail(ex.what());
    }
    if (!ok || !builder.have_root) return fail(builder.error.empty() ? "unreadable JSON text" : builder.error);
    return std::move(builder.root);
}

}  // namespace kova
