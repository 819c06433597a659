#include "store/export.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "store/json_text.hpp"
#include "store/number_text.hpp"
#include "store/store.hpp"

namespace kova {
namespace {

// The document is written out whenever this much of it has been produced.
constexpr std::size_t kFlushBytes = 1 << 20;
// The most bytes one stored vector text may take written out. The program's own take a
// few hundred; any other JSON value is written as it is, at any depth, but every line
// is indented by its depth, so a text nested thousands of levels deep takes the square
// of its depth: one over this makes the export fail, saying so.
constexpr std::uint64_t kMaxValueBytes = std::uint64_t{64} << 20;

constexpr const char* kSessionsQuery = "SELECT session_id, mode, started_at, ended_at FROM sessions";
constexpr const char* kFramesQuery = "SELECT frame_id, session_id, ts, latent, frame_feat, mode FROM frames";
constexpr const char* kEventsQuery = "SELECT session_id, frame_id, ts, kind, rt_ms FROM events ORDER BY ts ASC";

// ---- Output file ------------------------------------------------------------------

// The document on its way into the export's temporary file, written out in pieces.
struct ExportOutput {
    platform::StagedFile& file;
    std::string buffer;
    Result<void> written;  // the first write failure; reported when the file is finished
    const ExportProgress* progress = nullptr;
    std::uint64_t rows = 0;
    bool abandoned = false;

    // Counts a row written; false when the export is abandoned.
    bool row_done() {
        ++rows;
        if (progress && *progress && rows % 4096 == 0 && !(*progress)(rows)) abandoned = true;
        return !abandoned;
    }

    void flush() {
        if (written) {
            written = platform::write_staged(
                file, std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()));
        }
        buffer.clear();
    }
    void flush_if_full() {
        if (buffer.size() >= kFlushBytes) flush();
    }
};

// ---- Text of values ------------------------------------------------------------------

// A line break followed by the indentation of the deepest level written in one piece.
constexpr std::string_view kBreakAndSpaces = "\n                                ";

void indent(std::string& out, std::size_t level) {
    if (level < kBreakAndSpaces.size()) {
        out.append(kBreakAndSpaces.data() + 1, level);
    } else {
        out.append(level, ' ');
    }
}

// A line break and the indentation of `level`.
void new_line(std::string& out, std::size_t level) {
    if (level < kBreakAndSpaces.size()) {
        out.append(kBreakAndSpaces.data(), level + 1);
    } else {
        out += '\n';
        indent(out, level);
    }
}

void append_integer(std::string& out, std::int64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void append_unsigned(std::string& out, std::uint64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The members of an object in the order they are written: by name in byte order, and
// of a repeated name only the last.
std::vector<std::size_t> written_members(const JsonValue& object) {
    std::vector<std::size_t> order(object.keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return object.keys[a] < object.keys[b]; });
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i + 1 < order.size() && object.keys[order[i]] == object.keys[order[i + 1]]) continue;
        kept.push_back(order[i]);
    }
    return kept;
}

// Writes a parsed value in the indented layout; the opening bracket goes on the current
// line and the closing one at `level`. The open containers are kept in a list of its
// own rather than on the call stack, so any depth is written.
Result<void> append_tree(ExportOutput& file, const JsonValue& root, std::size_t level) {
    using Kind = JsonValue::Kind;
    std::string& out = file.buffer;
    struct Open {
        const JsonValue* value;
        std::vector<std::size_t> members;  // an object's, in written order
        std::size_t next;                  // the element or member written next
        std::size_t level;
    };
    std::vector<Open> open;
    // Writes a scalar, "[]" or "{}", or the opening bracket of a container with elements.
    auto begin = [&](const JsonValue& v, std::size_t at) -> Result<void> {
        switch (v.kind) {
            case Kind::Null: out += "null"; return {};
            case Kind::Bool: out += v.boolean ? "true" : "false"; return {};
            case Kind::Negative: append_integer(out, v.negative); return {};
            case Kind::Unsigned: append_unsigned(out, v.unsigned_); return {};
            case Kind::Float: append_double_text(out, v.number); return {};
            case Kind::String: return append_json_string(out, v.text);
            case Kind::Array:
                if (v.items.empty()) {
                    out += "[]";
                } else {
                    out += '[';
                    open.push_back(Open{&v, {}, 0, at});
                }
                return {};
            case Kind::Object: {
                std::vector<std::size_t> members = written_members(v);
                if (members.empty()) {
                    out += "{}";
                } else {
                    out += '{';
                    open.push_back(Open{&v, std::move(members), 0, at});
                }
                return {};
            }
        }
        return {};
    };
    if (auto r = begin(root, level); !r) return r;
    while (!open.empty() && file.written) {
        Open& top = open.back();
        const bool object = top.value->kind == Kind::Object;
        const std::size_t count = object ? top.members.size() : top.value->items.size();
        if (top.next == count) {
            new_line(out, top.level);
            out += object ? '}' : ']';
            open.pop_back();
            continue;
        }
        const std::size_t index = object ? top.members[top.next] : top.next;
        out += top.next++ == 0 ? "\n" : ",\n";
        const std::size_t at = top.level + 2;
        indent(out, at);
        if (object) {
            if (auto r = append_json_string(out, top.value->keys[index]); !r) return r;
            out += ": ";
        }
        // `top` is not used after this: opening a container adds to `open`.
        if (auto r = begin(top.value->items[index], at); !r) return r;
        file.flush_if_full();
    }
    return {};
}

// Frees a parsed value without recursion, however deep it nests.
void dismantle(JsonValue&& root) {
    std::vector<JsonValue> pending = std::move(root.items);
    while (!pending.empty()) {
        JsonValue value = std::move(pending.back());
        pending.pop_back();
        for (JsonValue& item : value.items) pending.push_back(std::move(item));
    }
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the JSON number at the start of `text` that has a fraction or an exponent,
// or 0 when there is none (integers are left to the general reader, which keeps them
// as integers).
std::size_t float_token_length(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && text[i] == '-') ++i;
    if (i < n && text[i] == '0') {
        ++i;
    } else if (i < n && text[i] >= '1' && text[i] <= '9') {
        while (i < n && is_digit(text[i])) ++i;
    } else {
        return 0;
    }
    bool fractional = false;
    if (i < n && text[i] == '.') {
        ++i;
        if (i >= n || !is_digit(text[i])) return 0;
        while (i < n && is_digit(text[i])) ++i;
        fractional = true;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        if (i >= n || !is_digit(text[i])) return 0;
        while (i < n && is_digit(text[i])) ++i;
        fractional = true;
    }
    return fractional ? i : 0;
}

// The vector texts the program writes: a flat array of non-integral numbers and nulls.
// Writes it and returns true; returns false, writing nothing, for any other text, which
// then goes through the general reader.
bool append_flat_vector(std::string& out, std::string_view text, int level) {
    const std::size_t start = out.size();
    auto give_up = [&] {
        out.resize(start);
        return false;
    };
    std::size_t i = 0;
    auto skip_space = [&] {
        while (i < text.size() && is_json_space(text[i])) ++i;
    };
    skip_space();
    if (i >= text.size() || text[i] != '[') return false;
    ++i;
    skip_space();
    if (i < text.size() && text[i] == ']') {
        ++i;
        skip_space();
        if (i != text.size()) return false;
        out += "[]";
        return true;
    }
    out += '[';
    while (true) {
        new_line(out, level + 2);
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("null")) {
            out += "null";
            i += 4;
        } else {
            const std::size_t length = float_token_length(rest);
            if (length == 0) return give_up();
            if (!append_double_token_text(out, rest.substr(0, length))) {
                double value = 0;
                const auto [end, ec] = std::from_chars(rest.data(), rest.data() + length, value);
                if (ec != std::errc{} || end != rest.data() + length) return give_up();
                append_double_text(out, value);
            }
            i += length;
        }
        skip_space();
        if (i >= text.size()) return give_up();
        if (text[i] == ']') break;
        if (text[i] != ',') return give_up();
        out += ',';
        ++i;
        skip_space();
    }
    ++i;
    skip_space();
    if (i != text.size()) return give_up();
    new_line(out, level);
    out += ']';
    return true;
}

// The vector texts as the program writes them for pictures' latents and features:
// "[t,t,…]" with no spaces and every t a number that is already its own text in the
// export. Writes it and returns true; returns false, writing nothing, otherwise.
bool append_own_vector(std::string& out, std::string_view text, int level) {
    const int item_level = level + 2;
    if (text.size() < 2 || text.front() != '[' || static_cast<std::size_t>(item_level) >= kBreakAndSpaces.size())
        return false;
    const std::size_t start = out.size();
    out += '[';
    std::size_t i = 1;
    while (true) {
        const std::size_t length = own_double_text_length(text.substr(i));
        if (length == 0 || i + length >= text.size()) break;
        const char next = text[i + length];
        if (next != ',' && next != ']') break;
        out.append(kBreakAndSpaces.data(), static_cast<std::size_t>(item_level) + 1);
        out.append(text.data() + i, next == ',' ? length + 1 : length);
        i += length + 1;
        if (next == ']') {
            if (i != text.size()) break;
            new_line(out, level);
            out += ']';
            return true;
        }
    }
    out.resize(start);
    return false;
}

// ---- Vector texts of any other shape ------------------------------------------------

using nlohmann::json;

// What a text holds, read through once without keeping it: whether it is one JSON value,
// how many values it holds, how deeply they nest, and about how many bytes it takes
// written out at `level` (each value's line with its indentation).
struct Survey {
    std::uint64_t level;
    std::uint64_t depth = 0;
    std::uint64_t deepest = 0;
    std::uint64_t values = 0;
    std::uint64_t bytes = 0;

    bool line(std::uint64_t token) {
        bytes += level + 2 * depth + token + 2;
        return true;
    }
    bool value(std::uint64_t token) {
        ++values;
        return line(token);
    }
    bool open() {
        value(1);
        deepest = std::max(deepest, ++depth);
        return true;
    }
    bool close() {
        --depth;
        return line(1);
    }
    bool null() { return value(4); }
    bool boolean(bool b) { return value(b ? 4 : 5); }
    bool number_integer(json::number_integer_t) { return value(20); }
    bool number_unsigned(json::number_unsigned_t) { return value(20); }
    bool number_float(json::number_float_t, const json::string_t& raw) { return value(raw.size()); }
    bool string(json::string_t& text) { return value(text.size() + 2); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(); }
    bool key(json::string_t& name) {
        bytes += name.size() + 4;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

// Writes a valid JSON text in the indented layout as the reader hands over its values.
// Arrays are written as they come, element by element; an object, whose members are
// written in name order, is first read whole into a tree and then written.
struct Reformat {
    ExportOutput& file;
    std::size_t level;  // of the line the value starts on
    struct OpenArray {
        std::size_t level;
        bool any = false;
    };
    std::vector<OpenArray> arrays;  // the arrays being written, innermost last
    JsonValue object;               // the outermost object being read, while one is
    std::vector<JsonValue*> open;   // its containers still open, innermost last
    Result<void> failure;

    Reformat(ExportOutput& file, std::size_t level) : file(file), level(level) {}
    Reformat(const Reformat&) = delete;
    Reformat& operator=(const Reformat&) = delete;
    ~Reformat() { dismantle(std::move(object)); }

    std::string& out() { return file.buffer; }

    // Starts a value of an array being written on its own line.
    void next_line() {
        if (arrays.empty()) return;  // the whole value, on its member's line
        OpenArray& a = arrays.back();
        out() += a.any ? ",\n" : "\n";
        a.any = true;
        indent(out(), a.level + 2);
    }
    std::size_t value_level() const { return arrays.empty() ? level : arrays.back().level + 2; }
    bool wrote() {
        file.flush_if_full();
        return failure && file.written;
    }
    // Inside an object: adds the value to it (opening it when `open` is empty).
    JsonValue* add(JsonValue value) {
        if (open.empty()) {
            object = std::move(value);
            return &object;
        }
        auto& items = open.back()->items;
        items.push_back(std::move(value));
        return &items.back();
    }
    template <class Write>
    bool scalar(JsonValue value, Write write) {
        if (!open.empty()) {
            add(std::move(value));
            return true;
        }
        next_line();
        write();
        return wrote();
    }

    bool null() {
        return scalar({}, [&] { out() += "null"; });
    }
    bool boolean(bool b) {
        JsonValue v;
        v.kind = JsonValue::Kind::Bool;
        v.boolean = b;
        return scalar(std::move(v), [&] { out() += b ? "true" : "false"; });
    }
    bool number_integer(json::number_integer_t n) {
        JsonValue v;
        v.kind = JsonValue::Kind::Negative;
        v.negative = n;
        return scalar(std::move(v), [&] { append_integer(out(), n); });
    }
    bool number_unsigned(json::number_unsigned_t n) {
        JsonValue v;
        v.kind = JsonValue::Kind::Unsigned;
        v.unsigned_ = n;
        return scalar(std::move(v), [&] { append_unsigned(out(), n); });
    }
    bool number_float(json::number_float_t x, const json::string_t&) {
        JsonValue v;
        v.kind = JsonValue::Kind::Float;
        v.number = x;
        return scalar(std::move(v), [&] { append_double_text(out(), x); });
    }
    bool string(json::string_t& text) {
        if (!open.empty()) {
            JsonValue v;
            v.kind = JsonValue::Kind::String;
            v.text = std::move(text);
            add(std::move(v));
            return true;
        }
        next_line();
        failure = append_json_string(out(), text);
        return wrote();
    }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) {
        if (open.empty()) next_line();
        JsonValue v;
        v.kind = JsonValue::Kind::Object;
        open.push_back(add(std::move(v)));
        return true;
    }
    bool key(json::string_t& name) {
        open.back()->keys.push_back(std::move(name));
        return true;
    }
    bool end_object() {
        open.pop_back();
        if (!open.empty()) return true;
        failure = append_tree(file, object, value_level());
        dismantle(std::move(object));
        object = JsonValue{};
        return wrote();
    }
    bool start_array(std::size_t) {
        if (!open.empty()) {
            JsonValue v;
            v.kind = JsonValue::Kind::Array;
            open.push_back(add(std::move(v)));
            return true;
        }
        next_line();
        out() += '[';
        arrays.push_back(OpenArray{value_level()});
        return true;
    }
    bool end_array() {
        if (!open.empty()) {
            open.pop_back();
            return true;
        }
        if (arrays.back().any) new_line(out(), arrays.back().level);
        out() += ']';
        arrays.pop_back();
        return wrote();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        failure = fail(ex.what());
        return false;
    }
};

// A stored vector text read back as JSON and written at `level`, or null when it is
// not one valid JSON value; NUL is no JSON character, so a text holding one is not.
// `what` names the text in the failure of one too large to write out.
Result<void> append_vector_text(ExportOutput& file, std::string_view text, int level,
                                const std::function<std::string()>& what) {
    std::string& out = file.buffer;
    if (text.find('\0') != std::string_view::npos) {
        out += "null";
        return {};
    }
    if (append_own_vector(out, text, level)) return {};
    if (append_flat_vector(out, text, level)) return {};
    Survey survey{static_cast<std::uint64_t>(level)};
    bool valid = false;
    try {
        valid = json::sax_parse(text.data(), text.data() + text.size(), &survey);
    } catch (const json::exception&) {
        valid = false;
    }
    if (!valid) {
        out += "null";
        return {};
    }
    if (survey.bytes > kMaxValueBytes) {
        return fail("the " + what() + " is too large to write out: its " + std::to_string(survey.values) +
                    " values, nested up to " + std::to_string(survey.deepest) + " levels deep, would take about " +
                    std::to_string(survey.bytes) + " bytes, more than the " + std::to_string(kMaxValueBytes) +
                    " one value may take");
    }
    Reformat reformat{file, static_cast<std::size_t>(level)};
    bool written = false;
    try {
        written = json::sax_parse(text.data(), text.data() + text.size(), &reformat);
    } catch (const json::exception& ex) {
        return fail(ex.what());
    }
    if (!reformat.failure) return reformat.failure;
    if (!written && file.written) return fail("unreadable JSON text");
    return {};  // a write failure is reported when the file is finished
}

// ---- Rows ---------------------------------------------------------------------------

// Member writers for the objects of the three arrays, which sit at indentation 4.
constexpr int kObjectLevel = 4;
constexpr int kMemberLevel = 6;

void open_member(std::string& out, const char* name, bool first) {
    if (!first) out += ",\n";
    indent(out, kMemberLevel);
    out += '"';
    out += name;
    out += "\": ";
}

Result<void> text_member(std::string& out, const char* name, bool first, Result<std::string_view> value) {
    if (!value) return fail(value.error());
    open_member(out, name, first);
    return append_json_string(out, *value);
}

Result<void> integer_member(std::string& out, const char* name, bool first, Result<std::int64_t> value) {
    if (!value) return fail(value.error());
    open_member(out, name, first);
    append_integer(out, *value);
    return {};
}

Result<void> append_event(ExportOutput& file, const Statement& q) {
    // Columns: session_id, frame_id, ts, kind, rt_ms.
    std::string& out = file.buffer;
    if (auto r = integer_member(out, "frame_id", true, q.integer(1)); !r) return r;
    if (auto r = text_member(out, "kind", false, q.text(3)); !r) return r;
    if (auto r = integer_member(out, "rt_ms", false, q.integer(4)); !r) return r;
    if (auto r = text_member(out, "session_id", false, q.text(0)); !r) return r;
    return integer_member(out, "ts", false, q.integer(2));
}

// "frame_feat of frame 7", naming a frame whose id is no integer by its row.
std::string frame_text_name(const Statement& q, const char* column) {
    auto id = q.integer(0);
    return std::string(column) + " of frame " + (id ? std::to_string(*id) : std::string("with no integer id"));
}

Result<void> append_frame(ExportOutput& file, const Statement& q) {
    // Columns: frame_id, session_id, ts, latent, frame_feat, mode.
    std::string& out = file.buffer;
    auto frame_feat = q.text(4);
    if (!frame_feat) return fail(frame_feat.error());
    open_member(out, "frame_feat", true);
    if (auto r = append_vector_text(file, *frame_feat, kMemberLevel, [&] { return frame_text_name(q, "frame_feat"); });
        !r)
        return r;
    if (auto r = integer_member(out, "frame_id", false, q.integer(0)); !r) return r;
    auto latent = q.text(3);
    if (!latent) return fail(latent.error());
    open_member(out, "latent", false);
    if (auto r = append_vector_text(file, *latent, kMemberLevel, [&] { return frame_text_name(q, "latent"); }); !r)
        return r;
    if (auto r = text_member(out, "mode", false, q.text(5)); !r) return r;
    if (auto r = text_member(out, "session_id", false, q.text(1)); !r) return r;
    return integer_member(out, "ts", false, q.integer(2));
}

Result<void> append_session(ExportOutput& file, const Statement& q) {
    // Columns: session_id, mode, started_at, ended_at.
    std::string& out = file.buffer;
    auto ended_at = q.nullable_integer(3);
    if (!ended_at) return fail(ended_at.error());
    open_member(out, "ended_at", true);
    if (*ended_at)
        append_integer(out, **ended_at);
    else
        out += "null";
    if (auto r = text_member(out, "mode", false, q.text(1)); !r) return r;
    if (auto r = text_member(out, "session_id", false, q.text(0)); !r) return r;
    return integer_member(out, "started_at", false, q.integer(2));
}

// Streams one top-level array: "[]" when the query has no rows.
Result<void> append_array(ExportOutput& file, Statement& q, Result<void> (*append_row)(ExportOutput&, const Statement&)) {
    std::string& out = file.buffer;
    out += '[';
    bool any = false;
    while (true) {
        auto row = q.next();
        if (!row) return fail(row.error());
        if (!*row) break;
        out += any ? ",\n" : "\n";
        any = true;
        indent(out, kObjectLevel);
        out += "{\n";
        if (auto r = append_row(file, q); !r) return r;
        out += '\n';
        indent(out, kObjectLevel);
        out += '}';
        file.flush_if_full();
        if (!file.written) return {};  // reported when the file is finished
        if (!file.row_done()) return {};
    }
    if (any) out += "\n  ]";
    else out += ']';
    return {};
}

Error read_failure(Error cause) { return std::move(cause).context("Could not export event log"); }
Error write_failure(Error cause) { return std::move(cause).context("Could not write export"); }

// The document, members in name order: events, frames, sessions.
Result<void> append_document(ExportOutput& file, Statement& events, Statement& frames, Statement& sessions) {
    file.buffer += "{\n  \"events\": ";
    if (auto r = append_array(file, events, append_event); !r || file.abandoned) return r;
    file.buffer += ",\n  \"frames\": ";
    if (auto r = append_array(file, frames, append_frame); !r || file.abandoned) return r;
    file.buffer += ",\n  \"sessions\": ";
    if (auto r = append_array(file, sessions, append_session); !r || file.abandoned) return r;
    file.buffer += "\n}";
    return {};
}

}  // namespace

Result<std::uint64_t> export_row_count(Store& store) {
    auto counted = store.prepare("SELECT (SELECT count(*) FROM events) + (SELECT count(*) FROM frames) + "
                                 "(SELECT count(*) FROM sessions)");
    if (!counted) return fail(read_failure(std::move(counted.error())));
    auto row = counted->next();
    if (!row) return fail(read_failure(std::move(row.error())));
    auto rows = counted->integer(0);
    if (!rows) return fail(read_failure(std::move(rows.error())));
    return static_cast<std::uint64_t>(*rows);
}

Result<std::filesystem::path> write_event_log_export(Store& store, const std::filesystem::path& data_dir,
                                                     const std::function<std::int64_t()>& now_ms,
                                                     const ExportProgress& progress) {
    auto sessions = store.prepare(kSessionsQuery, "sessions");
    if (!sessions) return fail(read_failure(std::move(sessions.error())));
    auto frames = store.prepare(kFramesQuery, "frames");
    if (!frames) return fail(read_failure(std::move(frames.error())));
    auto events = store.prepare(kEventsQuery, "events");
    if (!events) return fail(read_failure(std::move(events.error())));

    auto staged = platform::stage_file(data_dir, ".kova-export-", platform::TempName::Unique);
    if (!staged) return fail(write_failure(std::move(staged.error())));
    ExportOutput file{*staged, {}, {}, &progress};
    if (auto r = append_document(file, *events, *frames, *sessions); !r) return fail(read_failure(std::move(r.error())));
    if (file.abandoned) return fail("Export abandoned");
    file.flush();
    if (!file.written) return fail(write_failure(std::move(file.written.error())));

    // The file is named for the moment its document is ready.
    std::filesystem::path final_path = data_dir / ("kova-export-" + std::to_string(now_ms()) + ".json");
    auto committed = platform::commit_staged(*staged, final_path, platform::Replace::Allowed);
    if (!committed) return fail(write_failure(std::move(committed.error())));
    return final_path;
}

}  // namespace kova
