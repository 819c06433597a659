// Failures as values: an Error is a chain of context texts, outermost first,
// innermost (the operating system's or SQLite's own message) last, and the kind of
// failure, set where the failure is first seen; Result<T> holds a value or an Error and
// must not be ignored.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kova {

// What kind of failure an Error is, for callers that act on it: try again later, make
// room, give up on a file, or report it.
enum class ErrorKind {
    other,    // none of those below
    busy,     // another program or connection holds what was needed; it may work later
    full,     // the disk or the user's quota has no room for the write
    damaged,  // a file's content is not what it must be (a damaged database)
    io,       // the device failed to read or write
    refused,  // the system or the engine does not allow it (permissions, read-only, links)
};

// "other", "busy", "full", "damaged", "io" or "refused".
constexpr const char* error_kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::busy: return "busy";
        case ErrorKind::full: return "full";
        case ErrorKind::damaged: return "damaged";
        case ErrorKind::io: return "io";
        case ErrorKind::refused: return "refused";
        case ErrorKind::other: break;
    }
    return "other";
}

struct Error {
    std::vector<std::string> chain;  // outermost first
    ErrorKind kind = ErrorKind::other;

    static Error of(std::string message, ErrorKind kind = ErrorKind::other) {
        return Error{{std::move(message)}, kind};
    }

    // Wraps this error with the context of the step that called the failing one; the
    // kind stays the innermost failure's.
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

// A value or the Error that stopped it: std::expected<T, Error> that the compiler
// insists on being looked at.
template <class T>
class [[nodiscard]] Result {
public:
    using Expected = std::expected<T, Error>;

    Result() = default;
    template <class U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, Result> && std::is_constructible_v<Expected, U &&>)
    Result(U&& value) : held_(std::forward<U>(value)) {}

    bool has_value() const { return held_.has_value(); }
    explicit operator bool() const { return held_.has_value(); }

    decltype(auto) operator*() & { return *held_; }
    decltype(auto) operator*() const& { return *held_; }
    decltype(auto) operator*() && { return *std::move(held_); }
    auto operator->() { return held_.operator->(); }
    auto operator->() const { return held_.operator->(); }
    decltype(auto) value() & { return held_.value(); }
    decltype(auto) value() const& { return held_.value(); }
    decltype(auto) value() && { return std::move(held_).value(); }

    Error& error() & { return held_.error(); }
    const Error& error() const& { return held_.error(); }
    Error&& error() && { return std::move(held_).error(); }

    // Equal to a value when it holds one equal to it, as std::expected is.
    template <class U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, Result> &&
                 requires(const Expected& held, const U& value) { *held == value; })
    friend bool operator==(const Result& result, const U& value) {
        return result.held_.has_value() && *result.held_ == value;
    }

private:
    Expected held_;
};

// Shorthand for returning a failure: `return fail("encrypt artefact");`
inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::other) {
    return std::unexpected(Error::of(std::move(message), kind));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// "No such file or directory (os error 2)" for an errno value (on Windows, for a
// GetLastError code).
std::string os_error_text(int errnum);
// The kind of failure an errno value (on Windows, a GetLastError code) reports.
ErrorKind os_error_kind(int errnum);
inline Error os_error(int errnum) { return Error::of(os_error_text(errnum), os_error_kind(errnum)); }

}  // namespace kova
