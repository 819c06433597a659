// The Windows platform layer: the wall clock, the known folders, the text and kind of
// system errors and per-account data protection.

#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <chrono>

#include "common/error.hpp"
#include "common/path_text.hpp"
#include "platform/platform.hpp"
#include "support/temp_folder.hpp"

namespace kova {
namespace {

using platform::Bytes;

// GetSystemTime as Unix milliseconds, through the calendar rather than FILETIME.
std::int64_t calendar_now_ms() {
    SYSTEMTIME st{};
    GetSystemTime(&st);
    using namespace std::chrono;
    // The date counts whole days since 1970-01-01, to which the time of day is added. For
    // 1970-01-02 00:00:01.500 that is one day, or 86400000 ms, plus 1500 ms, giving 86401500.
    const sys_days date = year(st.wYear) / month(st.wMonth) / day(st.wDay);
    const auto time = date + hours(st.wHour) + minutes(st.wMinute) + seconds(st.wSecond) + milliseconds(st.wMilliseconds);
    return duration_cast<milliseconds>(time.time_since_epoch()).count();
}

TEST(WindowsClock, UnixMillisecondsAgreeWithTheSystemCalendar) {
    // GetSystemTime may lag the precise clock by one timer tick (15.6 ms by default).
    constexpr std::int64_t kTick = 50;
    // Each round brackets one reading between two calendar readings; the sleeps spread the rounds
    // over time, so they do not all fall within one timer tick.
    for (int i = 0; i < 20; ++i) {
        const std::int64_t before = calendar_now_ms();
        const std::int64_t now = platform::unix_now_ms();
        const std::int64_t after = calendar_now_ms();
        // The lower bound needs no slack, because a calendar reading that lags only makes `before`
        // smaller. The upper bound does, since `after` may lag behind `now`.
        ASSERT_GE(now, before);
        ASSERT_LE(now, after + kTick);
        Sleep(3);
    }
}

TEST(WindowsFolders, DataAndStateFoldersAreTheUsersKnownFolders) {
    test::TempHome home;  // its name has non-ASCII letters
    auto data = platform::local_data_folder();
    ASSERT_TRUE(data.has_value());
    // The data folder comes back without a folder for the program, whereas the shell state folder
    // below already ends in "KOVA".
    EXPECT_EQ(*data, home.base() / "data");
    EXPECT_EQ(platform::shell_state_folder(), home.base() / "roaming" / "KOVA");
    // The literal is split before the "d" because a hex escape takes in every hex digit that
    // follows: "\xb3d" would be read as one number too large for a char.
    EXPECT_NE(path_text(*data).find("J\xc3\xbcrgen \xc5\x81\xc3\xb3" "d\xc5\xba"), std::string::npos)
        << "the UTF-16 name comes back as UTF-8";
}

TEST(WindowsErrors, TextIsTheSystemMessageWithoutItsLineBreakThenTheCode) {
    wchar_t message[512];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        ERROR_FILE_NOT_FOUND, 0, message, 512, nullptr);
    // This makes sure that the system has a message for the code, so the checks below are about a
    // real message text.
    ASSERT_GT(length, 0u);
    const std::string text = os_error_text(ERROR_FILE_NOT_FOUND);
    // The message keeps its own full stop and loses only the line break that the system puts after
    // it.
    EXPECT_TRUE(text.ends_with(". (os error 2)")) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    // An HRESULT-style code reads as the signed 32-bit number.
    EXPECT_TRUE(os_error_text(static_cast<int>(0x8009000BL)).ends_with(" (os error -2146893813)"));
}

// The kind each system error code reports, made with the error and kept through the
// context its callers add.
TEST(WindowsErrors, KindFollowsTheCode) {
    struct Case {
        DWORD code;
        ErrorKind kind;
    };
    // The last rows fix the default: a missing file, an existing one, a bad parameter and an
    // HRESULT-style code are all reported as `other`.
    const Case cases[] = {
        {ERROR_DISK_FULL, ErrorKind::full},
        {ERROR_HANDLE_DISK_FULL, ErrorKind::full},
        {1295, ErrorKind::full},  // ERROR_DISK_QUOTA_EXCEEDED
        {ERROR_ACCESS_DENIED, ErrorKind::refused},
        {ERROR_WRITE_PROTECT, ErrorKind::refused},
        {ERROR_PRIVILEGE_NOT_HELD, ErrorKind::refused},
        {ERROR_CANT_RESOLVE_FILENAME, ErrorKind::refused},
        {681, ErrorKind::refused},  // ERROR_STOPPED_ON_SYMLINK
        {ERROR_CRC, ErrorKind::io},
        {ERROR_WRITE_FAULT, ErrorKind::io},
        {ERROR_READ_FAULT, ErrorKind::io},
        {ERROR_IO_DEVICE, ErrorKind::io},
        {ERROR_FILE_CORRUPT, ErrorKind::damaged},
        {ERROR_DISK_CORRUPT, ErrorKind::damaged},
        {ERROR_SHARING_VIOLATION, ErrorKind::busy},
        {ERROR_LOCK_VIOLATION, ErrorKind::busy},
        {ERROR_USER_MAPPED_FILE, ErrorKind::busy},
        {ERROR_FILE_NOT_FOUND, ErrorKind::other},
        {ERROR_PATH_NOT_FOUND, ErrorKind::other},
        {ERROR_FILE_EXISTS, ErrorKind::other},
        {ERROR_INVALID_PARAMETER, ErrorKind::other},
        {0x8009000BUL, ErrorKind::other},
    };
    for (const Case& c : cases) {
        // The cast keeps the 32 bits, so 0x8009000B, which is 2148073483 unsigned, becomes
        // 2148073483 - 4294967296 = -2146893813.
        const int code = static_cast<int>(c.code);
        // The trace names the row in a failure message, as every row runs through the same lines.
        SCOPED_TRACE(os_error_text(code));
        // Comparing the names lets a failure print words, and the string form compares their
        // characters rather than their addresses.
        EXPECT_STREQ(error_kind_name(os_error_kind(code)), error_kind_name(c.kind));
        // The added context goes in front of the text and must leave the kind as the code set it.
        const Error error = os_error(code).context("write key file");
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.text(), "write key file: " + os_error_text(code));
    }
}

TEST(WindowsProtection, RoundTripsAndIsTheSystemsOwnFormat) {
    const Bytes secret = {0, 1, 2, 3, 250, 251, 252, 253, 254, 255};
    auto blob = platform::protect_for_account(secret);
    ASSERT_TRUE(blob) << blob.error().text();
    EXPECT_NE(*blob, secret);
    // The blob is DPAPI's own: the system unprotects it without the program.
    DATA_BLOB in{static_cast<DWORD>(blob->size()), blob->data()};
    DATA_BLOB out{};
    // With prompts forbidden the call fails instead of waiting for a user, so an unattended run
    // cannot hang here.
    ASSERT_TRUE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    EXPECT_EQ(Bytes(out.pbData, out.pbData + out.cbData), secret);
    // The system allocated this buffer and the caller has to free it; the comparison above works
    // on a copy.
    LocalFree(out.pbData);

    auto back = platform::unprotect_for_account(*blob);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, secret);
}

TEST(WindowsProtection, ARefusedBlobGivesTheSystemsReason) {
    const Bytes garbage(64, 0x5a);
    auto refused = platform::unprotect_for_account(garbage);
    ASSERT_FALSE(refused);
    // The size is asserted first because both entries are indexed below: the program's fixed
    // description, then the system's reason.
    ASSERT_EQ(refused.error().chain.size(), 2u);
    EXPECT_EQ(refused.error().chain[0], "Windows data protection failed");
    // Only the part with the code is looked for, as the wording of system messages depends on the
    // language of Windows.
    EXPECT_TRUE(refused.error().chain[1].find(" (os error ") != std::string::npos) << refused.error().text();
}

TEST(WindowsUuid, FreshIdsHaveTheVersionFourForm) {
    const std::string a = platform::new_uuid_v4(), b = platform::new_uuid_v4();
    // 32 hex digits and 4 hyphens make 36 characters. Index 14 opens the third group and holds the
    // version; index 19 opens the fourth, where the variant's top bits 10 allow only 8, 9, a or b.
    ASSERT_EQ(a.size(), 36u);
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kova
