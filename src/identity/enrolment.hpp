// Enrolment of a session signature into the signature book under a typed name, and
// removal of viewers from the book.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "identity/identity_types.hpp"

namespace kova {

// `text` without the Unicode White_Space characters at either end (UTF-8 decoded;
// bytes that are not valid UTF-8 count as ordinary characters).
std::string_view trim_white_space(std::string_view text);
// Whether a typed name denotes a stored viewer: equal byte lengths, A-Z and a-z
// compared without case, every other byte compared exactly.
bool same_display_name(std::string_view a, std::string_view b);

// The name to enrol under: the trimmed typed text, or "User <enrolled + 1>" when it
// is blank.
std::string enrolment_name(std::string_view typed, std::size_t enrolled);

// Merges the normalized session signature `x` into the viewer of that name, or adds
// a new viewer with a fresh user id; returns the viewer's record.
const UserSignature& enroll_signature(SignatureBook& book, std::string name, const SessionSignature& x,
                                      std::int64_t now);

// Removes every record with exactly this user_id.
void forget_viewer(SignatureBook& book, std::string_view user_id);

}  // namespace kova
