/*
 * Turns the reward model, the signature book and the calibration into JSON text and back, each
 * kept as a sealed blob of its own in the store. Saving goes from a writer to save_artefact, which
 * seals the text and puts the blob; loading goes from open_artefact through load_one to a reader.
 * Reading is driven by tables: record_members finds the values a table names, and each table entry
 * checks one and fills its field. The writers spell out the same names by hand, so a member added
 * to a table must be added to its writer too, or the written text fails to read.
 */
#include "store/artefacts.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include "store/json_text.hpp"
#include "store/number_text.hpp"
#include "store/store.hpp"

namespace kova {
namespace {

// ---- Writing -------------------------------------------------------------------

void append_float_array(std::string& out, std::span<const float> values) { out += vector_text(values); }

// The comma goes in front of the name, so `first` must be true for the opening member of an object
// and false for the rest. The name is copied unescaped and must hold no quote, backslash or
// control character.
void append_member_name(std::string& out, std::string_view name, bool first) {
    if (!first) out += ',';
    out += '"';
    out += name;  // member names are plain ASCII
    out += "\":";
}

// Writes the members in the order of kUserForm. On failure `out` keeps a half-written object, so
// the caller must drop the text, as write_signature_book does by returning only the error.
Result<void> append_user(std::string& out, const UserSignature& user) {
    out += '{';
    append_member_name(out, "user_id", true);
    if (auto r = append_json_string(out, user.user_id); !r) return r;
    append_member_name(out, "display_name", false);
    if (auto r = append_json_string(out, user.display_name); !r) return r;
    append_member_name(out, "mean", false);
    append_float_array(out, user.mean);
    append_member_name(out, "var", false);
    append_float_array(out, user.var);
    append_member_name(out, "n_sessions", false);
    out += std::to_string(user.n_sessions);
    append_member_name(out, "created_at", false);
    out += std::to_string(user.created_at);
    append_member_name(out, "updated_at", false);
    out += std::to_string(user.updated_at);
    out += '}';
    return {};
}

// ---- Reading -------------------------------------------------------------------

using Kind = JsonValue::Kind;

// The values of a record's members, found by name in the object form (each exactly
// once, others skipped) or by position in the array form.
template <std::size_t N>
Result<std::array<const JsonValue*, N>> record_members(const JsonValue& value,
                                                       const std::array<std::string_view, N>& names,
                                                       std::string_view record) {
    // Starts as all null pointers; null means "not found yet" for the repeat and missing checks
    // below. The pointers lead into `value`, so they hold only as long as the parsed document
    // does.
    std::array<const JsonValue*, N> found{};
    if (value.kind == Kind::Array) {
        // No value is defaulted and no extra one ignored. For the calibration, [2, 0, 3, true]
        // sets temperature, bias, min_evidence and trained in table order, while [2, 0, 3] is an
        // error.
        if (value.items.size() != N)
            return fail(std::string(record) + " array form holds " + std::to_string(value.items.size()) +
                        " values, not " + std::to_string(N));
        for (std::size_t i = 0; i < N; ++i) found[i] = &value.items[i];
        return found;
    }
    if (value.kind != Kind::Object) return fail(std::string(record) + " is neither an object nor an array");
    // keys[m] is the name of items[m]. A name that matches no table entry falls through the inner
    // loop, so an unknown member is passed over even when it is repeated.
    for (std::size_t m = 0; m < value.keys.size(); ++m) {
        for (std::size_t i = 0; i < N; ++i) {
            if (value.keys[m] != names[i]) continue;
            if (found[i]) return fail("member " + std::string(names[i]) + " of " + std::string(record) + " appears twice");
            found[i] = &value.items[m];
        }
    }
    // Can run only after the whole object has been scanned, since members may come in any order.
    // With several missing, the one earliest in the table is reported.
    for (std::size_t i = 0; i < N; ++i) {
        if (!found[i]) return fail("member " + std::string(names[i]) + " of " + std::string(record) + " is missing");
    }
    return found;
}

Error member_error(std::string_view name, std::string message) {
    return Error::of(std::move(message)).context("member " + std::string(name));
}

// Integers are taken as floats too, so 3 reads like 3.0; large ones are rounded to the nearest
// float. Null, strings and the other kinds end in the default case as errors.
Result<float> read_float(const JsonValue& v, std::string_view name) {
    switch (v.kind) {
        case Kind::Unsigned: return static_cast<float>(v.unsigned_);
        case Kind::Negative: return static_cast<float>(v.negative);
        case Kind::Float: {
            // Rounded once, from the decimal text to single precision.
            float x = 0;
            const auto [ptr, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), x);
            if (ec == std::errc{}) return x;
            // from_chars gives the same error for a magnitude too large and one too small, and
            // leaves x alone. The double tells them apart: 1e-60 is below 1 and becomes 0, -1e-60
            // becomes -0, and 1e60 goes on to the error.
            if (ec == std::errc::result_out_of_range && std::fabs(v.number) < 1.0) return std::copysign(0.0f, static_cast<float>(v.number));
            return fail(member_error(name, "number " + v.text + " is out of range for a 32-bit float"));
        }
        default: return fail(member_error(name, "expected a number"));
    }
}

// Accepts any length, an empty array included; a caller that needs a fixed count checks it, as
// read_model_array does. One bad element fails the whole array, and the error carries the array's
// name but not the element's position.
Result<std::vector<float>> read_float_array(const JsonValue& v, std::string_view name) {
    if (v.kind != Kind::Array) return fail(member_error(name, "expected an array of numbers"));
    std::vector<float> out;
    out.reserve(v.items.size());
    for (const JsonValue& item : v.items) {
        auto x = read_float(item, name);
        if (!x) return fail(x.error());
        out.push_back(*x);
    }
    return out;
}

Result<std::array<float, kModelInputs>> read_model_array(const JsonValue& v, std::string_view name) {
    auto values = read_float_array(v, name);
    if (!values) return fail(values.error());
    // Must come before the copy: more than kModelInputs values would be written past the end of
    // `out`, and fewer would leave zeros that look like stored ones.
    if (values->size() != kModelInputs)
        return fail(member_error(name, "holds " + std::to_string(values->size()) + " values, not " +
                                           std::to_string(kModelInputs)));
    std::array<float, kModelInputs> out{};
    std::copy(values->begin(), values->end(), out.begin());
    return out;
}

// An integer token in [0, max]; "-0" counts as zero.
Result<std::uint64_t> read_unsigned(const JsonValue& v, std::string_view name, std::uint64_t max) {
    if (v.kind == Kind::Unsigned) {
        // For n_sessions `max` is the 32-bit limit, so 4294967295 is taken and 4294967296 refused.
        // For the model's n it is the 64-bit limit, which no value can exceed.
        if (v.unsigned_ > max) return fail(member_error(name, "integer " + std::to_string(v.unsigned_) + " is too large"));
        return v.unsigned_;
    }
    if (v.kind == Kind::Negative) {
        if (v.negative != 0) return fail(member_error(name, "expected an unsigned integer, not a negative one"));
        return 0;
    }
    // Refused by kind, not by value, so a token read as a float fails even when its value is
    // whole; the message quotes the token.
    if (v.kind == Kind::Float) return fail(member_error(name, "expected an integer, not " + v.text));
    return fail(member_error(name, "expected an integer"));
}

Result<std::int64_t> read_signed(const JsonValue& v, std::string_view name) {
    if (v.kind == Kind::Negative) return v.negative;
    if (v.kind == Kind::Unsigned) {
        // The unsigned kind reaches twice as far as int64: 9223372036854775808, one over the
        // limit, would turn negative in the cast below.
        if (v.unsigned_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(member_error(name, "integer " + std::to_string(v.unsigned_) + " is too large"));
        return static_cast<std::int64_t>(v.unsigned_);
    }
    if (v.kind == Kind::Float) return fail(member_error(name, "expected an integer, not " + v.text));
    return fail(member_error(name, "expected an integer"));
}

Result<std::string> read_string(const JsonValue& v, std::string_view name) {
    if (v.kind != Kind::String) return fail(member_error(name, "expected a string"));
    return v.text;
}

Result<bool> read_bool(const JsonValue& v, std::string_view name) {
    if (v.kind != Kind::Bool) return fail(member_error(name, "expected true or false"));
    return v.boolean;
}

// Stores a member's value read by `read` into `field`, or passes the failure on.
template <class Field, class Value>
Result<void> put(Field& field, Result<Value> value) {
    // On failure the field keeps its earlier value.
    if (!value) return fail(std::move(value.error()));
    // The cast can narrow without notice, so the range has to be checked before the value gets
    // here, as read_unsigned does with `max`.
    field = static_cast<Field>(std::move(*value));
    return {};
}

// How one member of a record is read: its name and the reader that fills it in.
template <class Record>
struct MemberForm {
    // Serves as the key in the object form, while the entry's index in the table is the value's
    // position in the array form. The view owns nothing; the tables below point it at string
    // literals.
    std::string_view name;
    // A plain function pointer, which a lambda without captures converts to, so the tables can be
    // constexpr.
    Result<void> (*read)(const JsonValue& value, std::string_view name, Record& record);
};

// Reads a record by its table of members, in table order; the first failure wins.
template <class Record, std::size_t N>
Result<Record> read_record(const JsonValue& value, const std::array<MemberForm<Record>, N>& form,
                           std::string_view record_name) {
    std::array<std::string_view, N> names{};
    for (std::size_t i = 0; i < N; ++i) names[i] = form[i].name;
    auto members = record_members(value, names, record_name);
    if (!members) return fail(std::move(members.error()));
    // Filled in step by step but returned only once every member has been read, so no caller sees
    // a partly filled record.
    Record record{};
    for (std::size_t i = 0; i < N; ++i) {
        // The dereference needs no null check: record_members succeeds only when all N pointers
        // are set.
        if (auto r = form[i].read(*(*members)[i], form[i].name, record); !r) return fail(std::move(r.error()));
    }
    return record;
}

// The order is the layout of the array form, so moving an entry changes what positional records
// mean. Swapping created_at and updated_at would still parse, both being signed integers, but
// exchange the two times. The lengths of mean and var are neither fixed nor compared here.
constexpr std::array<MemberForm<UserSignature>, 7> kUserForm = {{
    {"user_id", [](const JsonValue& v, std::string_view n, UserSignature& u) { return put(u.user_id, read_string(v, n)); }},
    {"display_name",
     [](const JsonValue& v, std::string_view n, UserSignature& u) { return put(u.display_name, read_string(v, n)); }},
    {"mean", [](const JsonValue& v, std::string_view n, UserSignature& u) { return put(u.mean, read_float_array(v, n)); }},
    {"var", [](const JsonValue& v, std::string_view n, UserSignature& u) { return put(u.var, read_float_array(v, n)); }},
    {"n_sessions",
     [](const JsonValue& v, std::string_view n, UserSignature& u) {
         return put(u.n_sessions, read_unsigned(v, n, std::numeric_limits<std::uint32_t>::max()));
     }},
    {"created_at", [](const JsonValue& v, std::string_view n, UserSignature& u) { return put(u.created_at, read_signed(v, n)); }},
    {"updated_at", [](const JsonValue& v, std::string_view n, UserSignature& u) { return put(u.updated_at, read_signed(v, n)); }},
}};

// b, lr, l2 and base_rate are all read as plain floats, so a changed order would misread the array
// form without an error. The three arrays must each hold kModelInputs values.
constexpr std::array<MemberForm<RewardModel>, 8> kRewardModelForm = {{
    {"w", [](const JsonValue& v, std::string_view n, RewardModel& m) { return put(m.w, read_model_array(v, n)); }},
    {"b", [](const JsonValue& v, std::string_view n, RewardModel& m) { return put(m.b, read_float(v, n)); }},
    {"n",
     [](const JsonValue& v, std::string_view n, RewardModel& m) {
         return put(m.n, read_unsigned(v, n, std::numeric_limits<std::uint64_t>::max()));
     }},
    {"feat_mean", [](const JsonValue& v, std::string_view n, RewardModel& m) { return put(m.feat_mean, read_model_array(v, n)); }},
    {"feat_var", [](const JsonValue& v, std::string_view n, RewardModel& m) { return put(m.feat_var, read_model_array(v, n)); }},
    {"lr", [](const JsonValue& v, std::string_view n, RewardModel& m) { return put(m.lr, read_float(v, n)); }},
    {"l2", [](const JsonValue& v, std::string_view n, RewardModel& m) { return put(m.l2, read_float(v, n)); }},
    {"base_rate", [](const JsonValue& v, std::string_view n, RewardModel& m) { return put(m.base_rate, read_float(v, n)); }},
}};

// trained must be true or false; 1 or 0 in its place is an error. The three numbers are checked
// only for kind and float range.
constexpr std::array<MemberForm<Calibration>, 4> kCalibrationForm = {{
    {"temperature", [](const JsonValue& v, std::string_view n, Calibration& c) { return put(c.temperature, read_float(v, n)); }},
    {"bias", [](const JsonValue& v, std::string_view n, Calibration& c) { return put(c.bias, read_float(v, n)); }},
    {"min_evidence", [](const JsonValue& v, std::string_view n, Calibration& c) { return put(c.min_evidence, read_float(v, n)); }},
    {"trained", [](const JsonValue& v, std::string_view n, Calibration& c) { return put(c.trained, read_bool(v, n)); }},
}};

// One bad user fails the whole book, and an empty array gives an empty one. Each user may be in
// object or array form independently of the others. Repeated user ids are not looked for.
Result<std::vector<UserSignature>> read_users(const JsonValue& users, std::string_view name) {
    if (users.kind != Kind::Array) return fail(member_error(name, "expected an array"));
    std::vector<UserSignature> out;
    out.reserve(users.items.size());
    for (const JsonValue& item : users.items) {
        auto user = read_record(item, kUserForm, "UserSignature");
        if (!user) return fail(std::move(user.error()).context("member " + std::string(name)));
        out.push_back(std::move(*user));
    }
    return out;
}

// The book is a record with a single member, so its array form wraps the list of users once more:
// [[]] is an empty book, while [] fails for holding 0 values instead of 1.
constexpr std::array<MemberForm<SignatureBook>, 1> kSignatureBookForm = {{
    {"users", [](const JsonValue& v, std::string_view n, SignatureBook& b) { return put(b.users, read_users(v, n)); }},
}};

// Parses `json` and reads the record from the document.
template <class Record, std::size_t N>
Result<Record> read_document(std::string_view json, const std::array<MemberForm<Record>, N>& form,
                             std::string_view record_name) {
    // `doc` has to stay alive until read_record returns, because record_members hands out pointers
    // into it. The readers copy what they take, so the finished record does not depend on it.
    auto doc = parse_json(json);
    if (!doc) return fail(std::move(doc.error()));
    return read_record(*doc, form, record_name);
}

// ---- Saving and loading ----------------------------------------------------------

Result<void> save_artefact(Store& store, const Key& key, std::string_view blob_key, Result<std::string> json) {
    // Takes the writer's Result as it is, so a failed serialisation ends here. The blob is put
    // only after sealing has succeeded; until then the store is not touched.
    if (!json) return fail(std::move(json.error()).context("serialize encrypted artefact"));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(json->data());
    auto sealed = ArtefactCipher::seal(key, std::span<const std::uint8_t>(bytes, json->size()));
    if (!sealed) return fail(std::move(sealed.error()));
    return store.put_blob(blob_key, *sealed);
}

// The plaintext of a stored artefact; an error when it is absent or does not open.
Result<std::string> open_artefact(Store& store, const Key& key, std::string_view blob_key) {
    auto sealed = store.get_blob(blob_key);
    if (!sealed) return fail(std::move(sealed.error()));
    // Two layers to unwrap: a failed Result is an error of the store, while an empty value inside
    // a good one means nothing is stored under this key. Hence the double dereference below.
    if (!*sealed) return fail(std::string(blob_key) + " is not stored");
    auto plain = ArtefactCipher::open(key, **sealed);
    if (!plain) return fail(std::move(plain.error()));
    return std::string(plain->begin(), plain->end());
}

// Adds the blob's name to the failure of either step, opening or parsing, so the error tells which
// artefact it concerns.
template <class T>
Result<T> load_one(Store& store, const Key& key, std::string_view blob_key, Result<T> (*read)(std::string_view)) {
    auto text = open_artefact(store, key, blob_key);
    if (!text) return fail(std::move(text.error()).context("load " + std::string(blob_key)));
    auto record = read(*text);
    if (!record) return fail(std::move(record.error()).context("load " + std::string(blob_key)));
    return record;
}

}  // namespace

// Nothing here can fail; the Result return type lets the text go straight into save_artefact, as
// the other writers' does. The member order matches kRewardModelForm.
Result<std::string> write_reward_model(const RewardModel& model) {
    std::string out = "{";
    append_member_name(out, "w", true);
    append_float_array(out, model.w);
    append_member_name(out, "b", false);
    append_float_text(out, model.b);
    append_member_name(out, "n", false);
    // Written as an integer token, because read_unsigned refuses floats.
    out += std::to_string(model.n);
    append_member_name(out, "feat_mean", false);
    append_float_array(out, model.feat_mean);
    append_member_name(out, "feat_var", false);
    append_float_array(out, model.feat_var);
    append_member_name(out, "lr", false);
    append_float_text(out, model.lr);
    append_member_name(out, "l2", false);
    append_float_text(out, model.l2);
    append_member_name(out, "base_rate", false);
    append_float_text(out, model.base_rate);
    out += '}';
    return out;
}

// An empty book becomes {"users":[]}, which reads back as an empty book. If one user fails, the
// text gathered so far is dropped and only the error returned.
Result<std::string> write_signature_book(const SignatureBook& book) {
    std::string out = "{";
    append_member_name(out, "users", true);
    out += '[';
    for (std::size_t i = 0; i < book.users.size(); ++i) {
        if (i) out += ',';
        if (auto r = append_user(out, book.users[i]); !r) return fail(r.error());
    }
    out += "]}";
    return out;
}

Result<std::string> write_calibration(const Calibration& calibration) {
    std::string out = "{";
    append_member_name(out, "temperature", true);
    append_float_text(out, calibration.temperature);
    append_member_name(out, "bias", false);
    append_float_text(out, calibration.bias);
    append_member_name(out, "min_evidence", false);
    append_float_text(out, calibration.min_evidence);
    append_member_name(out, "trained", false);
    // Spelled out as words because read_bool accepts no numbers, and std::to_string would turn the
    // flag into 1 or 0.
    out += calibration.trained ? "true" : "false";
    out += '}';
    return out;
}

Result<RewardModel> read_reward_model(std::string_view json) {
    return read_document(json, kRewardModelForm, "RewardModel");
}

Result<SignatureBook> read_signature_book(std::string_view json) {
    return read_document(json, kSignatureBookForm, "SignatureBook");
}

Result<Calibration> read_calibration(std::string_view json) {
    return read_document(json, kCalibrationForm, "Calibration");
}

// No transaction is opened here: if storing the calibration fails, the new reward_model, and the
// book if given, have already been put.
Result<void> save_artefacts(Store& store, const Key& key, const RewardModel& model, const SignatureBook* book,
                            const Calibration& calibration) {
    if (auto r = save_artefact(store, key, "reward_model", write_reward_model(model)); !r) return r;
    // Null means "leave the stored book alone"; a book without users is not null and replaces the
    // stored one with an empty list.
    if (book) {
        if (auto r = save_artefact(store, key, "signature_book", write_signature_book(*book)); !r) return r;
    }
    return save_artefact(store, key, "calibration", write_calibration(calibration));
}

// Runs all three loads whatever the earlier ones gave, so the caller must check each Result before
// using it. The blob keys have to match those in save_artefacts letter for letter, or the artefact
// is reported as not stored.
LoadedArtefacts load_artefacts(Store& store, const Key& key) {
    return LoadedArtefacts{
        .reward_model = load_one<RewardModel>(store, key, "reward_model", read_reward_model),
        .signature_book = load_one<SignatureBook>(store, key, "signature_book", read_signature_book),
        .calibration = load_one<Calibration>(store, key, "calibration", read_calibration),
    };
}

}  // namespace kova
