// Failures as values: an Error keeps the kind it was made with through the context
// its callers add, and its text is only the chain.
#include <gtest/gtest.h>

#include <string>

#include "common/error.hpp"

namespace kova {
namespace {

Result<int> failing_step(ErrorKind kind) { return fail("the innermost reason", kind); }

// Two callers wrap the failure, one by moving it and one by copying it.
Result<int> outer_steps(ErrorKind kind) {
    auto inner = failing_step(kind);
    if (!inner) {
        const Error copy = inner.error();
        Error wrapped = copy.context("middle step");
        return fail(std::move(wrapped).context("outer step"));
    }
    return *inner;
}

TEST(ErrorKind, IsKeptThroughEveryContextAndLeavesTheTextAlone) {
    for (ErrorKind kind : {ErrorKind::other, ErrorKind::busy, ErrorKind::full, ErrorKind::damaged, ErrorKind::io,
                           ErrorKind::refused}) {
        SCOPED_TRACE(error_kind_name(kind));
        auto result = outer_steps(kind);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, kind);
        EXPECT_EQ(result.error().text(), "outer step: middle step: the innermost reason");
        EXPECT_EQ(Error::of("x", kind).context("y").kind, kind);
    }
    EXPECT_EQ(Error::of("no kind given").kind, ErrorKind::other);
    EXPECT_EQ(failing_step(ErrorKind::other).error().kind, Error::of("x").kind);
}

}  // namespace
}  // namespace kova
