// Enrolment of a session signature into the signature book.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "identity/enrolment.hpp"

#include "common/utf8.hpp"
#include "platform/platform.hpp"

namespace kova {
namespace {

constexpr float kFirstEnrolmentVar = 0.05f;
constexpr float kMergedVarFloor = 0.005f;
// The Unicode White_Space property.
bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

std::string enrolment_name(std::string_view typed, std::size_t enrolled) {
    const std::string_view trimmed = trim_white_space(typed);
    if (!trimmed.empty()) return std::string(trimmed);
    return "User " + std::to_string(enrolled + 1);
}

const UserSignature& enroll_signature(SignatureBook& book, std::string name, const SessionSignature& x,
                                      std::int64_t now) {
    auto& users = book.users;
    auto found = std::find_if(users.begin(), users.end(),
                              [&](const UserSignature& u) { return same_display_name(u.display_name, name); });
    if (found != users.end()) {
        merge_session(*found, x, now);
        return *found;
    }
    users.push_back(new_viewer(std::move(name), x, now));
    return users.back();
}

void forget_viewer(SignatureBook& book, std::string_view user_id) {
    // A copy, since callers may pass a view into the very record being removed.
    const std::string id(user_id);
    std::erase_if(book.users, [&](const UserSignature& u) { return u.user_id == id; });
}

}  // namespace kova
