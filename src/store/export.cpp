#include "store/export.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "store/json_text.hpp"
#include "store/number_text.hpp"
#include "store/store.hpp"

namespace kova {
namespace {

// Vector texts are flat arrays; anything nested deeper than this is treated as damaged.
constexpr std::size_t kMaxVectorDepth = 512;
// The document is written out whenever this much of it has been produced.
constexpr std::size_t kFlushBytes = 1 << 20;

constexpr const char* kSessionsQuery = "SELECT session_id, mode, started_at, ended_at FROM sessions";
constexpr const char* kFramesQuery = "SELECT frame_id, session_id, ts, latent, frame_feat, mode FROM frames";
constexpr const char* kEventsQuery = "SELECT session_id, frame_id, ts, kind, rt_ms FROM events ORDER BY ts ASC";

// ---- Output file ------------------------------------------------------------------

// The document on its way into the export's temporary file, written out in pieces.
struct ExportOutput {
    platform::StagedFile& file;
    std::string buffer;
    Result<void> written;  // the first write failure; reported when the file is finished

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

void indent(std::string& out, int level) {
    if (static_cast<std::size_t>(level) < kBreakAndSpaces.size()) {
        out.append(kBreakAndSpaces.data() + 1, static_cast<std::size_t>(level));
    } else {
        out.append(static_cast<std::size_t>(level), ' ');
    }
}

// A line break and the indentation of `level`.
void new_line(std::string& out, int level) {
    if (static_cast<std::size_t>(level) < kBreakAndSpaces.size()) {
        out.append(kBreakAndSpaces.data(), static_cast<std::size_t>(level) + 1);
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

// Writes a parsed value in the indented layout; the opening bracket goes on the current
// line and the closing one at `level`.
Result<void> append_value(std::string& out, const JsonValue& v, int level) {
    using Kind = JsonValue::Kind;
    switch (v.kind) {
        case Kind::Null: out += "null"; return {};
        case Kind::Bool: out += v.boolean ? "true" : "false"; return {};
        case Kind::Negative: append_integer(out, v.negative); return {};
        case Kind::Unsigned: append_unsigned(out, v.unsigned_); return {};
        case Kind::Float: append_double_text(out, v.number); return {};
        case Kind::String: return append_json_string(out, v.text);
        case Kind::Array: {
            if (v.items.empty()) {
                out += "[]";
                return {};
            }
            out += "[\n";
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                indent(out, level + 2);
                if (auto r = append_value(out, v.items[i], level + 2); !r) return r;
                out += i + 1 < v.items.size() ? ",\n" : "\n";
            }
            indent(out, level);
            out += ']';
            return {};
        }
        case Kind::Object: {
            // Members by name in byte order; of a repeated name the last one counts.
            std::vector<std::size_t> order(v.keys.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return v.keys[a] < v.keys[b]; });
            std::vector<std::size_t> kept;
            for (std::size_t i = 0; i < order.size(); ++i) {
                if (i + 1 < order.size() && v.keys[order[i]] == v.keys[order[i + 1]]) continue;
                kept.push_back(order[i]);
            }
            if (kept.empty()) {
                out += "{}";
                return {};
            }
            out += "{\n";
            for (std::size_t i = 0; i < kept.size(); ++i) {
                indent(out, level + 2);
                if (auto r = append_json_string(out, v.keys[kept[i]]); !r) return r;
                out += ": ";
                if (auto r = append_value(out, v.items[kept[i]], level + 2); !r) return r;
                out += i + 1 < kept.size() ? ",\n" : "\n";
            }
            indent(out, level);
            out += '}';
            return {};
        }
    }
    return {};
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

// A vector text read back as JSON, or null when it is not valid JSON.
Result<void> append_vector_text(std::string& out, std::string_view text, int level) {
    if (append_own_vector(out, text, level)) return {};
    if (append_flat_vector(out, text, level)) return {};
    auto parsed = parse_json(text, kMaxVectorDepth);
    if (!parsed) {
        out += "null";
        return {};
    }
    return append_value(out, *parsed, level);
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

Result<void> append_event(std::string& out, const Statement& q) {
    // Columns: session_id, frame_id, ts, kind, rt_ms.
    if (auto r = integer_member(out, "frame_id", true, q.integer(1)); !r) return r;
    if (auto r = text_member(out, "kind", false, q.text(3)); !r) return r;
    if (auto r = integer_member(out, "rt_ms", false, q.integer(4)); !r) return r;
    if (auto r = text_member(out, "session_id", false, q.text(0)); !r) return r;
    return integer_member(out, "ts", false, q.integer(2));
}

Result<void> append_frame(std::string& out, const Statement& q) {
    // Columns: frame_id, session_id, ts, latent, frame_feat, mode.
    auto frame_feat = q.text(4);
    if (!frame_feat) return fail(frame_feat.error());
    open_member(out, "frame_feat", true);
    if (auto r = append_vector_text(out, *frame_feat, kMemberLevel); !r) return r;
    if (auto r = integer_member(out, "frame_id", false, q.integer(0)); !r) return r;
    auto latent = q.text(3);
    if (!latent) return fail(latent.error());
    open_member(out, "latent", false);
    if (auto r = append_vector_text(out, *latent, kMemberLevel); !r) return r;
    if (auto r = text_member(out, "mode", false, q.text(5)); !r) return r;
    if (auto r = text_member(out, "session_id", false, q.text(1)); !r) return r;
    return integer_member(out, "ts", false, q.integer(2));
}

Result<void> append_session(std::string& out, const Statement& q) {
    // Columns: session_id, mode, started_at, ended_at.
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
Result<void> append_array(ExportOutput& file, Statement& q, Result<void> (*append_row)(std::string&, const Statement&)) {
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
        if (auto r = append_row(out, q); !r) return r;
        out += '\n';
        indent(out, kObjectLevel);
        out += '}';
        file.flush_if_full();
        if (!file.written) return {};  // reported when the file is finished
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
    if (auto r = append_array(file, events, append_event); !r) return r;
    file.buffer += ",\n  \"frames\": ";
    if (auto r = append_array(file, frames, append_frame); !r) return r;
    file.buffer += ",\n  \"sessions\": ";
    if (auto r = append_array(file, sessions, append_session); !r) return r;
    file.buffer += "\n}";
    return {};
}

}  // namespace

Result<std::filesystem::path> write_event_log_export(Store& store, const std::filesystem::path& data_dir,
                                                     const std::function<std::int64_t()>& now_ms) {
    auto sessions = store.prepare(kSessionsQuery, "sessions");
    if (!sessions) return fail(read_failure(std::move(sessions.error())));
    auto frames = store.prepare(kFramesQuery, "frames");
    if (!frames) return fail(read_failure(std::move(frames.error())));
    auto events = store.prepare(kEventsQuery, "events");
    if (!events) return fail(read_failure(std::move(events.error())));

    auto staged = platform::stage_file(data_dir, ".kova-export-", platform::TempName::Unique);
    if (!staged) return fail(write_failure(std::move(staged.error())));
    ExportOutput file{*staged, {}, {}};
    if (auto r = append_document(file, *events, *frames, *sessions); !r) return fail(read_failure(std::move(r.error())));
    file.flush();
    if (!file.written) return fail(write_failure(std::move(file.written.error())));

    // The file is named for the moment its document is ready.
    std::filesystem::path final_path = data_dir / ("kova-export-" + std::to_string(now_ms()) + ".json");
    auto committed = platform::commit_staged(*staged, final_path, platform::Replace::Allowed);
    if (!committed) return fail(write_failure(std::move(committed.error())));
    return final_path;
}

}  // namespace kova
