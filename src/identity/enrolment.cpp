// Enrolment of the running session into the signature book, and removal of viewers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "identity/identity.hpp"
#include "platform/platform.hpp"
#include "store/artefacts.hpp"

namespace kova {
namespace {

constexpr float kFirstEnrolmentVar = 0.05f;
constexpr float kMergedVarFloor = 0.005f;
constexpr char32_t kNotACodePoint = 0xFFFFFFFF;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the UTF-8 sequence at the front of `text` into `cp` and returns its length in
// bytes. A byte that does not start a well-formed sequence (stray continuation, overlong
// form, surrogate, beyond U+10FFFF, truncated) is taken alone as kNotACodePoint.
std::size_t decode_utf8(std::string_view text, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[0]);
    cp = kNotACodePoint;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    if (text.size() < len) return 1;
    const auto b1 = static_cast<unsigned char>(text[1]);
    if (b1 < lo || b1 > hi) return 1;
    char32_t value = b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (!is_continuation(b)) return 1;
        value = (value << 6) | (b & 0x3F);
    }
    cp = value;
    return len;
}

// The Unicode White_Space property.
bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The name to enrol under: the trimmed field, or "User <count + 1>" when it is blank.
std::string enrolment_name(const App& app) {
    const std::string_view typed = trim_white_space(app.enroll_name);
    if (!typed.empty()) return std::string(typed);
    return "User " + std::to_string(app.signature_book.users.size() + 1);
}

// A record read from an artefact may hold other than 80 means or variances. Before a
// merge both are brought to the signature's length: extra entries are dropped (the probe
// never reads them), a missing mean entry takes the session's value and a missing
// variance entry the first-enrolment variance, as if that entry had been enrolled
// with this record. The merge then treats every entry alike and the record is
// regular from here on.
void conform_to_signature(UserSignature& user, const SessionSignature& x) {
    const std::size_t had_mean = std::min(user.mean.size(), kSignatureSize);
    user.mean.resize(kSignatureSize);
    for (std::size_t i = had_mean; i < kSignatureSize; ++i) user.mean[i] = x[i];
    user.var.resize(kSignatureSize, kFirstEnrolmentVar);
}

// Welford's update with a variance divided by n, seeded by the stored variance.
void merge_session(UserSignature& user, const SessionSignature& x, std::int64_t now) {
    conform_to_signature(user, x);
    if (user.n_sessions < std::numeric_limits<std::uint32_t>::max()) user.n_sessions += 1;
    const float n = static_cast<float>(user.n_sessions);
    for (std::size_t i = 0; i < kSignatureSize; ++i) {
        const float d = x[i] - user.mean[i];
        const float mean = user.mean[i] + d / n;
        user.var[i] = std::fmax(kMergedVarFloor, (d * (x[i] - mean) + user.var[i] * (n - 1.0f)) / n);
        user.mean[i] = mean;
    }
    user.updated_at = now;
}

UserSignature new_viewer(std::string name, const SessionSignature& x, std::int64_t now) {
    UserSignature user;
    user.user_id = platform::new_uuid_v4();
    user.display_name = std::move(name);
    user.mean.assign(x.begin(), x.end());
    user.var.assign(kSignatureSize, kFirstEnrolmentVar);
    user.n_sessions = 1;
    user.created_at = now;
    user.updated_at = now;
    return user;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        char32_t cp;
        const std::size_t len = decode_utf8(text.substr(at), cp);
        if (!is_white_space(cp)) {
            begin = std::min(begin, at);
            end = at + len;
        }
        at += len;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

bool same_display_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

void enroll_current_session(App& app) {
    if (!app.consent_granted) {
        app.status_message = "Enable local learning before enrolling an identity signature.";
        return;
    }
    const SessionStats& stats = app.session_stats;
    if (stats.likes == 0) {
        app.status_message = "Add at least one like before enrolling this session.";
        return;
    }
    const std::int64_t now = app.now_ms();
    std::string name = enrolment_name(app);
    const SessionSignature x = normalize_signature(compute_session_signature(stats, now));

    auto& users = app.signature_book.users;
    auto found = std::find_if(users.begin(), users.end(),
                              [&](const UserSignature& u) { return same_display_name(u.display_name, name); });
    const UserSignature* record = nullptr;
    if (found != users.end()) {
        merge_session(*found, x, now);
        record = &*found;
    } else {
        users.push_back(new_viewer(std::move(name), x, now));
        record = &users.back();
    }

    app.status_message = "Updated signature for " + record->display_name + " using " +
                         std::to_string(stats.frames_shown) + " frame(s) and " + std::to_string(stats.likes) +
                         " like(s).";
    persist_artefacts(app);  // a failed save replaces the message with its own report
    run_identity_probe(app, now);
}

void forget_signature(App& app, std::string_view user_id) {
    // A copy, since callers may pass a view into the very record being removed.
    const std::string id(user_id);
    std::erase_if(app.signature_book.users, [&](const UserSignature& u) { return u.user_id == id; });
    persist_artefacts(app);
    run_identity_probe(app, app.now_ms());
    app.status_message = "Identity signature removed.";
}

}  // namespace kova
