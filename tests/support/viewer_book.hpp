// A book of enrolled viewers of any size, each with 80 mean and variance entries that
// differ from viewer to viewer, for the benchmarks and the tests of large books.
#pragma once

#include <cstddef>
#include <string>

#include "identity/identity_types.hpp"

namespace kova::test {

inline SignatureBook viewer_book(std::size_t viewers) {
    SignatureBook book;
    book.users.reserve(viewers);
    for (std::size_t u = 0; u < viewers; ++u) {
        UserSignature user;
        user.user_id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + u);
        user.display_name = "Viewer " + std::to_string(u + 1);
        user.mean.resize(kSignatureSize);
        user.var.resize(kSignatureSize);
        for (std::size_t i = 0; i < kSignatureSize; ++i) {
            user.mean[i] = static_cast<float>((u * 13 + i * 7) % 101) / 100.0f;
            user.var[i] = 0.005f + static_cast<float>((u + i) % 17) / 100.0f;
        }
        user.n_sessions = 1;
        user.created_at = 1'700'000'000'000;
        user.updated_at = 1'700'000'000'000;
        book.users.push_back(std::move(user));
    }
    return book;
}

}  // namespace kova::test
