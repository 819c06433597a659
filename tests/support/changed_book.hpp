// The App's book of viewers changed by hand, as an operation changes it: its revision
// moves first, so a copy made of the book before is known to be stale.
#pragma once

#include "app/app.hpp"

namespace kova::test {

inline SignatureBook& changed_book(App& app) {
    return app.identity.viewers.change([](SignatureBook& book) -> SignatureBook& { return book; });
}

}  // namespace kova::test
