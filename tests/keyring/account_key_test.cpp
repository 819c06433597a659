// The account key in the desktop's keyring: a private GNOME Keyring on a private bus
// (with_keyring.sh), the account and data folders in a temporary home.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "protect/protect.hpp"
#include "support/keyring_control_linux.hpp"
#include "support/temp_folder.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using platform::AccountProtectionHold;
namespace keyring = test::keyring;

std::string hex_of(const Key& key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : key) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0f];
    }
    return out;
}

std::string hex_of(const std::vector<std::uint8_t>& bytes) {
    Key key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return hex_of(key);
}

// A temporary home on the private keyring's bus, with no KOVA item in the keyring and
// the login collection unlocked at the start and the end of each case.
class KeyringAccount : public testing::Test {
protected:
    void SetUp() override {
        if (!keyring::present()) GTEST_SKIP() << "no private keyring (run through tests/keyring/with_keyring.sh)";
        ASSERT_NE(bus_address, nullptr);
        bus_on();
        keyring::clear();
    }
    void TearDown() override {
        if (!keyring::present()) return;
        bus_on();
        keyring::unlock();
        keyring::clear();
    }

    void bus_on() { setenv("DBUS_SESSION_BUS_ADDRESS", bus_address, 1); }
    void bus_off() { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    fs::path folder() const { return home.account_key().parent_path(); }
    fs::path record() const { return folder() / "account-key-in-keyring"; }
    fs::path moved() const { return folder() / "account-key.moved"; }

    // The key made in the account key file as it is made without a keyring.
    Key key_made_in_file() {
        bus_off();
        auto key = load_or_create_key(home.data_dir());
        bus_on();
        EXPECT_TRUE(key) << key.error().text();
        EXPECT_TRUE(fs::exists(home.account_key()));
        return key ? *key : Key{};
    }

    // The key of kova.key, loaded; the test fails when it does not load.
    Key loaded() {
        auto key = load_or_create_key(home.data_dir());
        EXPECT_TRUE(key) << key.error().text();
        return key ? *key : Key{};
    }

    // Nothing but the record beside where the key file would be.
    void expect_only_the_record() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"account-key-in-keyring"});
    }

    const char* bus_address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    test::TempHome home;
};

TEST_F(KeyringAccount, AFirstStartKeepsTheAccountKeyInTheKeyringAndWritesNoKeyFile) {
    Key key = loaded();
    EXPECT_FALSE(fs::exists(home.account_key()));
    expect_only_the_record();
    std::optional<std::string> stored = keyring::lookup();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 64u);
    EXPECT_EQ(keyring::label(), "KOVA account key");
    // The record names where the key is and holds no key.
    std::string record_text = test::read_text(record());
    EXPECT_NE(record_text.find("org.kova.Kova.AccountKey"), std::string::npos);
    EXPECT_EQ(record_text.find(*stored), std::string::npos);
    // kova.key opens again with the keyring's key alone.
    EXPECT_EQ(loaded(), key);
    EXPECT_EQ(platform::prepare_account_protection(false), AccountProtectionHold::None);
}

TEST_F(KeyringAccount, AnAccountKeyFileMovesIntoTheKeyringAndTheKeyFileStillOpens) {
    Key key = key_made_in_file();
    std::string file_key = hex_of(test::read_bytes(home.account_key()));
    EXPECT_EQ(platform::prepare_account_protection(false), AccountProtectionHold::None);
    EXPECT_FALSE(fs::exists(home.account_key()));
    expect_only_the_record();
    EXPECT_EQ(keyring::lookup(), file_key);
    EXPECT_EQ(loaded(), key);
}

// The states a kill can leave between the steps of a move: each next start ends the
// move with the same key.
struct CutMove {
    const char* name;
    bool stored;         // the keyring holds the file's key
    bool stale_item;     // the keyring holds another key (an older install's)
    bool recorded;       // the record is written
    bool file_moved;     // the file is renamed out of its place, not yet removed
};

class InterruptedMove : public KeyringAccount, public testing::WithParamInterface<CutMove> {};

TEST_P(InterruptedMove, EndsWithTheSameKey) {
    const CutMove cut = GetParam();
    Key key = key_made_in_file();
    std::string file_key = hex_of(test::read_bytes(home.account_key()));
    if (cut.stored) {
        ASSERT_TRUE(keyring::store(file_key));
    }
    if (cut.stale_item) {
        ASSERT_TRUE(keyring::store(std::string(64, 'e')));
    }
    if (cut.recorded) test::write_text(record(), "moved\n");
    if (cut.file_moved) fs::rename(home.account_key(), moved());

    EXPECT_EQ(loaded(), key);
    EXPECT_EQ(keyring::lookup(), file_key);
    expect_only_the_record();
    EXPECT_EQ(loaded(), key);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptedMove,
                         testing::Values(CutMove{"nothing_stored", false, false, false, false},
                                         CutMove{"stored", true, false, false, false},
                                         CutMove{"stale_item", false, true, false, false},
                                         CutMove{"stored_and_recorded", true, false, true, false},
                                         CutMove{"record_without_item", false, false, true, false},
                                         CutMove{"file_moved_out", true, false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A keyring that the key was moved into and that is locked, emptied or gone: no new
// key anywhere, kova.key as it was, and the key back once the keyring is.
struct LostKeyring {
    const char* name;
    AccountProtectionHold hold;
};

class KeyringWithoutTheKey : public KeyringAccount, public testing::WithParamInterface<LostKeyring> {};

TEST_P(KeyringWithoutTheKey, MakesNoNewKeyAndLeavesTheKeyFile) {
    const LostKeyring lost = GetParam();
    Key key = loaded();
    std::optional<std::string> stored = keyring::lookup();
    ASSERT_TRUE(stored);
    const auto key_file = test::read_bytes(home.data_dir() / "kova.key");

    if (lost.hold == AccountProtectionHold::KeyringLocked) {
        ASSERT_TRUE(keyring::lock());
    } else if (lost.hold == AccountProtectionHold::KeyringLacksKey) {
        keyring::clear();
    } else {
        bus_off();
    }
    EXPECT_EQ(platform::prepare_account_protection(false), lost.hold);
    auto refused = load_or_create_key(home.data_dir());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain.front(), "unlock encryption key for this Linux account");
    EXPECT_EQ(test::read_bytes(home.data_dir() / "kova.key"), key_file);
    expect_only_the_record();
    // Protecting anything new finds no key either.
    EXPECT_FALSE(platform::protect_for_account(std::vector<std::uint8_t>{1, 2, 3}));
    expect_only_the_record();

    bus_on();
    if (lost.hold == AccountProtectionHold::KeyringLocked) {
        ASSERT_TRUE(keyring::unlock());
    } else if (lost.hold == AccountProtectionHold::KeyringLacksKey) {
        EXPECT_FALSE(keyring::lookup());  // nothing was stored again
        ASSERT_TRUE(keyring::store(*stored));
    }
    EXPECT_EQ(platform::prepare_account_protection(false), AccountProtectionHold::None);
    EXPECT_EQ(loaded(), key);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyringWithoutTheKey,
                         testing::Values(LostKeyring{"locked", AccountProtectionHold::KeyringLocked},
                                         LostKeyring{"item_deleted", AccountProtectionHold::KeyringLacksKey},
                                         LostKeyring{"no_bus", AccountProtectionHold::KeyringUnreachable}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyringAccount, ALockedKeyringAtTheFirstStartMakesNoKeyUntilItIsUnlocked) {
    ASSERT_TRUE(keyring::lock());
    auto started = std::chrono::steady_clock::now();
    // Asking for the unlock prompt does not wait for it.
    EXPECT_EQ(platform::prepare_account_protection(true), AccountProtectionHold::KeyringLocked);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_FALSE(load_or_create_key(home.data_dir()));
    EXPECT_FALSE(fs::exists(home.data_dir() / "kova.key"));
    EXPECT_FALSE(fs::exists(home.account_key()));
    EXPECT_FALSE(fs::exists(record()));

    ASSERT_TRUE(keyring::unlock());
    Key key = loaded();
    EXPECT_FALSE(fs::exists(home.account_key()));
    EXPECT_TRUE(keyring::lookup());
    EXPECT_EQ(loaded(), key);
}

TEST_F(KeyringAccount, WithoutABusTheKeyStaysInTheFileAndMovesOnceTheKeyringAnswers) {
    bus_off();
    Key key = loaded();
    EXPECT_TRUE(fs::exists(home.account_key()));
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_EQ(loaded(), key);
    EXPECT_TRUE(fs::exists(home.account_key()));

    bus_on();
    EXPECT_EQ(loaded(), key);
    EXPECT_FALSE(fs::exists(home.account_key()));
    expect_only_the_record();
}

}  // namespace
}  // namespace kova
