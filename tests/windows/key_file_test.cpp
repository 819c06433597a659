// The artefact key file on Windows: "KOVA-DPAPI1" followed by the key as the system's
// data protection returns it, and the report for a key that another account protected.

#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <variant>

#include "app/app.hpp"
#include "app/storage.hpp"
#include "app/start_up.hpp"
#include "common/error.hpp"
#include "protect/protect.hpp"
#include "support/scripted_clock.hpp"
#include "support/temp_folder.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "KOVA-DPAPI1";
// In a DPAPI blob, after the version (4 bytes), the provider (16) and the master key
// version (4): the identifier of the account's master key that protected it. The blob
// ends with its signature, made with that master key.
constexpr std::size_t kMasterKeyIdOffset = 24;

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   static_cast<std::streamsize>(bytes.size()));
}

// What the system itself says about unprotecting `blob`: the plain bytes, or the error code.
std::variant<Bytes, DWORD> system_unprotect(Bytes blob) {
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return GetLastError();
    }
    Bytes plain(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return plain;
}

TEST(WindowsKeyFile, FirstRunWritesTheMagicAndTheSystemsProtectedKey) {
    test::TempHome home;
    const fs::path data_dir = home.data_dir();
    auto key = load_or_create_key(data_dir);
    ASSERT_TRUE(key) << key.error().text();

    const Bytes file = read_bytes(data_dir / "kova.key");
    ASSERT_GT(file.size(), kMagic.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + kMagic.size()), kMagic);
    auto unwrapped = system_unprotect(Bytes(file.begin() + kMagic.size(), file.end()));
    ASSERT_TRUE(std::holds_alternative<Bytes>(unwrapped));
    EXPECT_EQ(std::get<Bytes>(unwrapped), Bytes(key->begin(), key->end()));
    EXPECT_FALSE(fs::exists(data_dir / "kova.tmp"));

    auto again = load_or_create_key(data_dir);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, *key);
    EXPECT_EQ(read_bytes(data_dir / "kova.key"), file);
}

TEST(WindowsKeyFile, AKeyInTheClearIsProtectedAtOnce) {
    test::TempHome home;
    fs::create_directories(home.data_dir());
    Key clear{};
    for (std::size_t i = 0; i < clear.size(); ++i) clear[i] = static_cast<std::uint8_t>(i * 7 + 1);
    write_bytes(home.data_dir() / "kova.key", Bytes(clear.begin(), clear.end()));
    auto key = load_or_create_key(home.data_dir());
    ASSERT_TRUE(key) << key.error().text();
    EXPECT_EQ(*key, clear);
    const Bytes file = read_bytes(home.data_dir() / "kova.key");
    auto unwrapped = system_unprotect(Bytes(file.begin() + kMagic.size(), file.end()));
    ASSERT_TRUE(std::holds_alternative<Bytes>(unwrapped));
    EXPECT_EQ(std::get<Bytes>(unwrapped), Bytes(clear.begin(), clear.end()));
}

// A key file from another account: its blob names a master key this account does not
// have and carries a signature that this account's keys do not give, so the system
// refuses it. Start-up reports that and keeps the file.
TEST(WindowsKeyFile, AKeyProtectedByAnotherAccountIsReportedAndKept) {
    test::TempHome home;
    test::ScriptedClock clock;
    ASSERT_TRUE(load_or_create_key(home.data_dir()));
    Bytes file = read_bytes(home.data_dir() / "kova.key");
    for (std::size_t i = 0; i < 16; ++i) file[kMagic.size() + kMasterKeyIdOffset + i] ^= 0xA5;
    file.back() ^= 0x01;
    write_bytes(home.data_dir() / "kova.key", file);

    auto refusal = system_unprotect(Bytes(file.begin() + kMagic.size(), file.end()));
    ASSERT_TRUE(std::holds_alternative<DWORD>(refusal)) << "the system must refuse the blob";
    const DWORD code = std::get<DWORD>(refusal);

    App app = start_up(clock.clock());
    EXPECT_FALSE(storage_of(app).encryption_ok());
    EXPECT_EQ(app.status_message,
              "Encryption unavailable: unlock encryption key for this Windows account: "
              "Windows data protection failed: " + os_error_text(static_cast<int>(code)));
    EXPECT_EQ(read_bytes(home.data_dir() / "kova.key"), file);
    EXPECT_FALSE(fs::exists(home.data_dir() / "kova.tmp"));
}

}  // namespace
}  // namespace kova
