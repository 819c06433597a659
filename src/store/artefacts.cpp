#include "store/artefacts.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include "app/app.hpp"
#include "store/json_text.hpp"
#include "store/number_text.hpp"
#include "store/store.hpp"

namespace kova {
namespace {

// ---- Writing -------------------------------------------------------------------

void append_float_array(std::string& out, std::span<const float> values) { out += vector_text(values); }

void append_member_name(std::string& out, std::string_view name, bool first) {
    if (!first) out += ',';
    out += '"';
    out += name;  // member names are plain ASCII
    out += "\":";
}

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
    std::array<const JsonValue*, N> found{};
    if (value.kind == Kind::Array) {
        if (value.items.size() != N)
            return fail(std::string(record) + " array form holds " + std::to_string(value.items.size()) +
                        " values, not " + std::to_string(N));
        for (std::size_t i = 0; i < N; ++i) found[i] = &value.items[i];
        return found;
    }
    if (value.kind != Kind::Object) return fail(std::string(record) + " is neither an object nor an array");
    for (std::size_t m = 0; m < value.keys.size(); ++m) {
        for (std::size_t i = 0; i < N; ++i) {
            if (value.keys[m] != names[i]) continue;
            if (found[i]) return fail("member " + std::string(names[i]) + " of " + std::string(record) + " appears twice");
            found[i] = &value.items[m];
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (!found[i]) return fail("member " + std::string(names[i]) + " of " + std::string(record) + " is missing");
    }
    return found;
}

Error member_error(std::string_view name, std::string message) {
    return Error::of(std::move(message)).context("member " + std::string(name));
}

Result<float> read_float(const JsonValue& v, std::string_view name) {
    switch (v.kind) {
        case Kind::Unsigned: return static_cast<float>(v.unsigned_);
        case Kind::Negative: return static_cast<float>(v.negative);
        case Kind::Float: {
            // Rounded once, from the decimal text to single precision.
            float x = 0;
            const auto [ptr, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), x);
            if (ec == std::errc{}) return x;
            if (ec == std::errc::result_out_of_range && std::fabs(v.number) < 1.0) return std::copysign(0.0f, static_cast<float>(v.number));
            return fail(member_error(name, "number " + v.text + " is out of range for a 32-bit float"));
        }
        default: return fail(member_error(name, "expected a number"));
    }
}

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
        if (v.unsigned_ > max) return fail(member_error(name, "integer " + std::to_string(v.unsigned_) + " is too large"));
        return v.unsigned_;
    }
    if (v.kind == Kind::Negative) {
        if (v.negative != 0) return fail(member_error(name, "expected an unsigned integer, not a negative one"));
        return 0;
    }
    if (v.kind == Kind::Float) return fail(member_error(name, "expected an integer, not " + v.text));
    return fail(member_error(name, "expected an integer"));
}

Result<std::int64_t> read_signed(const JsonValue& v, std::string_view name) {
    if (v.kind == Kind::Negative) return v.negative;
    if (v.kind == Kind::Unsigned) {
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

Result<UserSignature> read_user(const JsonValue& value) {
    static constexpr std::array<std::string_view, 7> names = {"user_id",    "display_name", "mean",      "var",
                                                              "n_sessions", "created_at",   "updated_at"};
    auto m = record_members(value, names, "UserSignature");
    if (!m) return fail(m.error());
    const auto& f = *m;
    UserSignature user;
    auto user_id = read_string(*f[0], names[0]);
    if (!user_id) return fail(user_id.error());
    auto display_name = read_string(*f[1], names[1]);
    if (!display_name) return fail(display_name.error());
    auto mean = read_float_array(*f[2], names[2]);
    if (!mean) return fail(mean.error());
    auto var = read_float_array(*f[3], names[3]);
    if (!var) return fail(var.error());
    auto n_sessions = read_unsigned(*f[4], names[4], std::numeric_limits<std::uint32_t>::max());
    if (!n_sessions) return fail(n_sessions.error());
    auto created_at = read_signed(*f[5], names[5]);
    if (!created_at) return fail(created_at.error());
    auto updated_at = read_signed(*f[6], names[6]);
    if (!updated_at) return fail(updated_at.error());
    user.user_id = std::move(*user_id);
    user.display_name = std::move(*display_name);
    user.mean = std::move(*mean);
    user.var = std::move(*var);
    user.n_sessions = static_cast<std::uint32_t>(*n_sessions);
    user.created_at = *created_at;
    user.updated_at = *updated_at;
    return user;
}

// ---- Saving --------------------------------------------------------------------

Result<void> save_artefact(Store& store, const Key& key, std::string_view blob_key, Result<std::string> json) {
    if (!json) return fail(std::move(json.error()).context("serialize encrypted artefact"));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(json->data());
    auto sealed = ArtefactCipher::seal(key, std::span<const std::uint8_t>(bytes, json->size()));
    if (!sealed) return fail(std::move(sealed.error()));
    return store.put_blob(blob_key, *sealed);
}

Result<void> save_all(App& app) {
    if (!app.store) return fail("store unavailable");
    if (!app.store_key) return fail("encryption unavailable");
    Store& store = *app.store;
    const Key& key = *app.store_key;
    if (auto r = save_artefact(store, key, "reward_model", write_reward_model(app.reward_model)); !r) return r;
    if (auto r = save_artefact(store, key, "signature_book", write_signature_book(app.signature_book)); !r) return r;
    return save_artefact(store, key, "calibration", write_calibration(app.calibration));
}

// The plaintext of a stored artefact, or nothing when it is absent or does not open.
std::optional<std::string> open_artefact(Store& store, const Key& key, std::string_view blob_key) {
    auto sealed = store.get_blob(blob_key);
    if (!sealed || !*sealed) return std::nullopt;
    auto plain = ArtefactCipher::open(key, **sealed);
    if (!plain) return std::nullopt;
    return std::string(plain->begin(), plain->end());
}

template <class T>
std::optional<T> load_one(Store& store, const Key& key, std::string_view blob_key,
                          Result<T> (*read)(std::string_view)) {
    auto text = open_artefact(store, key, blob_key);
    if (!text) return std::nullopt;
    auto record = read(*text);
    if (!record) return std::nullopt;
    return std::move(*record);
}

}  // namespace

Result<std::string> write_reward_model(const RewardModel& model) {
    std::string out = "{";
    append_member_name(out, "w", true);
    append_float_array(out, model.w);
    append_member_name(out, "b", false);
    append_float_text(out, model.b);
    append_member_name(out, "n", false);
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
    out += calibration.trained ? "true" : "false";
    out += '}';
    return out;
}

Result<RewardModel> read_reward_model(std::string_view json) {
    auto doc = parse_json(json);
    if (!doc) return fail(doc.error());
    static constexpr std::array<std::string_view, 8> names = {"w",        "b",  "n",  "feat_mean",
                                                              "feat_var", "lr", "l2", "base_rate"};
    auto m = record_members(*doc, names, "RewardModel");
    if (!m) return fail(m.error());
    const auto& f = *m;
    auto w = read_model_array(*f[0], names[0]);
    if (!w) return fail(w.error());
    auto b = read_float(*f[1], names[1]);
    if (!b) return fail(b.error());
    auto n = read_unsigned(*f[2], names[2], std::numeric_limits<std::uint64_t>::max());
    if (!n) return fail(n.error());
    auto feat_mean = read_model_array(*f[3], names[3]);
    if (!feat_mean) return fail(feat_mean.error());
    auto feat_var = read_model_array(*f[4], names[4]);
    if (!feat_var) return fail(feat_var.error());
    auto lr = read_float(*f[5], names[5]);
    if (!lr) return fail(lr.error());
    auto l2 = read_float(*f[6], names[6]);
    if (!l2) return fail(l2.error());
    auto base_rate = read_float(*f[7], names[7]);
    if (!base_rate) return fail(base_rate.error());
    RewardModel model;
    model.w = *w;
    model.b = *b;
    model.n = *n;
    model.feat_mean = *feat_mean;
    model.feat_var = *feat_var;
    model.lr = *lr;
    model.l2 = *l2;
    model.base_rate = *base_rate;
    return model;
}

Result<SignatureBook> read_signature_book(std::string_view json) {
    auto doc = parse_json(json);
    if (!doc) return fail(doc.error());
    static constexpr std::array<std::string_view, 1> names = {"users"};
    auto m = record_members(*doc, names, "SignatureBook");
    if (!m) return fail(m.error());
    const JsonValue& users = *(*m)[0];
    if (users.kind != Kind::Array) return fail(member_error("users", "expected an array"));
    SignatureBook book;
    book.users.reserve(users.items.size());
    for (const JsonValue& item : users.items) {
        auto user = read_user(item);
        if (!user) return fail(std::move(user.error()).context("member users"));
        book.users.push_back(std::move(*user));
    }
    return book;
}

Result<Calibration> read_calibration(std::string_view json) {
    auto doc = parse_json(json);
    if (!doc) return fail(doc.error());
    static constexpr std::array<std::string_view, 4> names = {"temperature", "bias", "min_evidence", "trained"};
    auto m = record_members(*doc, names, "Calibration");
    if (!m) return fail(m.error());
    const auto& f = *m;
    auto temperature = read_float(*f[0], names[0]);
    if (!temperature) return fail(temperature.error());
    auto bias = read_float(*f[1], names[1]);
    if (!bias) return fail(bias.error());
    auto min_evidence = read_float(*f[2], names[2]);
    if (!min_evidence) return fail(min_evidence.error());
    auto trained = read_bool(*f[3], names[3]);
    if (!trained) return fail(trained.error());
    return Calibration{*temperature, *bias, *min_evidence, *trained};
}

void persist_artefacts(App& app) {
    if (!app.consent_granted) return;
    if (auto r = save_all(app); !r) app.status_message = "Could not persist model artefacts: " + r.error().text();
}

LoadedArtefacts load_artefacts(Store& store, const Key& key) {
    LoadedArtefacts loaded;
    loaded.reward_model = load_one<RewardModel>(store, key, "reward_model", read_reward_model);
    loaded.signature_book = load_one<SignatureBook>(store, key, "signature_book", read_signature_book);
    loaded.calibration = load_one<Calibration>(store, key, "calibration", read_calibration);
    return loaded;
}

}  // namespace kova
