// Failures as values: an Error is a chain of context texts, outermost first,
// innermost (the operating system's or SQLite's own message) last.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kova {

struct Error {
    std::vector<std::string> chain;  // outermost first

    static Error of(std::string message) { return Error{{std::move(message)}}; }

    // Wraps this error with the context of the step that called the failing one.
    Error context(std::string outer) && {
        chain.insert(chain.begin(), std::move(outer));
        return std::move(*this);
    }
    Error context(std::string outer) const& { return Error(*this).context(std::move(outer)); }

    // The chain joined with ": ", as it appears after a report's prefix.
    std::string text() const {
        std::string out;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            if (i) out += ": ";
            out += chain[i];
        }
        return out;
    }
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return fail("encrypt artefact");`
inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error::of(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// "No such file or directory (os error 2)" for an errno value.
std::string os_error_text(int errnum);
inline Error os_error(int errnum) { return Error::of(os_error_text(errnum)); }

}  // namespace kova
