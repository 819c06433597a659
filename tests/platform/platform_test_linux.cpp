// Linux: the per-user folders from the environment and the text and kind of
// operating-system errors.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include "common/error.hpp"
#include "platform/platform.hpp"
#include "support/temp_folder_linux.hpp"

namespace kova {
namespace {

using test::ScopedEnv;

// Runs the folder lookups under controlled environments and checks how errno values turn into
// error text and kinds. Each FolderCase supplies values for an XDG variable and HOME, which
// ScopedEnv sets for one test body and then restores, so no case sees another's environment.
// Expected paths that begin with "~" are completed from the password database entry of the real
// user, so the cases hold for whichever account runs them. Without such an entry the home is taken
// as an empty string.
std::string password_home() {
    passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// In both optional fields, nullopt unsets the variable while "" sets it to an empty value; the
// cases use both, since they are different inputs.
struct FolderCase {
    const char* name;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;  // "~" stands for the password database's home
};

// Only the leading "~" is replaced: with a home of /home/u, "~/.local/share" becomes
// "/home/u/.local/share". Other paths come back unchanged.
std::string resolve(const std::string& expected) {
    return expected.starts_with("~") ? password_home() + expected.substr(1) : expected;
}

class DataFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(DataFolder, FollowsTheEnvironment) {
    const FolderCase& c = GetParam();
    // Both guards must outlive the lookup below, because the old values return as soon as they are
    // destroyed.
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto folder = platform::local_data_folder();
    // ASSERT leaves the test here when there is no folder, so the next line never dereferences an
    // empty result.
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->string(), resolve(c.expected));
}

// A relative or empty XDG value falls through to HOME, and an unset or empty HOME to the password
// database: "x/data" with "/h" gives "/h/.local/share". The names become part of the test names,
// so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataFolder,
    testing::Values(FolderCase{"absolute_xdg", "/x/data", "/h", "/x/data"},
                    FolderCase{"absolute_xdg_without_home", "/x/data", std::nullopt, "/x/data"},
                    FolderCase{"relative_xdg_ignored", "x/data", "/h", "/h/.local/share"},
                    FolderCase{"empty_xdg_ignored", "", "/h", "/h/.local/share"},
                    FolderCase{"home_only", std::nullopt, "/h", "/h/.local/share"},
                    FolderCase{"password_database", std::nullopt, std::nullopt, "~/.local/share"},
                    FolderCase{"empty_home_uses_password_database", std::nullopt, "", "~/.local/share"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fixture of its own keeps these cases apart, since a TEST_P runs with every case instantiated
// for its fixture.
class StateFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(StateFolder, FollowsTheEnvironment) {
    const FolderCase& c = GetParam();
    ScopedEnv xdg("XDG_STATE_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(platform::shell_state_folder().string(), resolve(c.expected));
}

// Here the result includes the KOVA folder, so "/s" gives "/s/KOVA", whereas the data folder cases
// expect the base path alone.
INSTANTIATE_TEST_SUITE_P(Cases, StateFolder,
                         testing::Values(FolderCase{"absolute_xdg", "/s", "/h", "/s/KOVA"},
                                         FolderCase{"relative_xdg_ignored", "s", "/h", "/h/.local/state/KOVA"},
                                         FolderCase{"home_only", std::nullopt, "/h", "/h/.local/state/KOVA"},
                                         FolderCase{"password_database", std::nullopt, std::nullopt,
                                                    "~/.local/state/KOVA"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OsErrorText, IsTheSystemMessageWithTheNumber) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(os_error(ENOTDIR).context("create key directory").text(),
              "create key directory: Not a directory (os error 20)");
}

// The kind each errno value reports, made with the error where the call fails, and
// unchanged by the context its callers add.
TEST(OsErrorKind, FollowsTheErrnoValue) {
    struct Case {
        int errnum;
        ErrorKind kind;
    };
    // EAGAIN and EWOULDBLOCK are the same number on Linux. The last two rows, 0 and -1, name no
    // error and must still map to a kind.
    const Case cases[] = {
        {ENOSPC, ErrorKind::full},      {EDQUOT, ErrorKind::full},        {EFBIG, ErrorKind::full},
        {EACCES, ErrorKind::refused},   {EPERM, ErrorKind::refused},      {EROFS, ErrorKind::refused},
        {ELOOP, ErrorKind::refused},    {EIO, ErrorKind::io},             {EUCLEAN, ErrorKind::damaged},
        {EBADMSG, ErrorKind::damaged},  {EBUSY, ErrorKind::busy},         {ETXTBSY, ErrorKind::busy},
        {EAGAIN, ErrorKind::busy},      {EWOULDBLOCK, ErrorKind::busy},   {ENOENT, ErrorKind::other},
        {ENOTDIR, ErrorKind::other},    {EISDIR, ErrorKind::other},       {EEXIST, ErrorKind::other},
        {EINVAL, ErrorKind::other},     {ENAMETOOLONG, ErrorKind::other}, {EINTR, ErrorKind::other},
        {ENOMEM, ErrorKind::other},     {0, ErrorKind::other},            {-1, ErrorKind::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(os_error_text(c.errnum));
        // Comparing names instead of enum values makes a failure print readable kinds.
        EXPECT_STREQ(error_kind_name(os_error_kind(c.errnum)), error_kind_name(c.kind));
        const Error error = os_error(c.errnum).context("write key file");
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.text(), "write key file: " + os_error_text(c.errnum));
    }
}

}  // namespace
}  // namespace kova
