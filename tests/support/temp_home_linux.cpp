#include <stdlib.h>

#include <optional>

#include "support/temp_folder.hpp"

namespace kova::test {

namespace {

// Sets an environment variable and returns the step that puts back its old value.
std::function<void()> set_env(const std::string& name, const std::filesystem::path& value) {
    const char* old = ::getenv(name.c_str());
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv(name.c_str(), value.c_str(), 1);
    return [name, saved] {
        if (saved) ::setenv(name.c_str(), saved->c_str(), 1);
        else ::unsetenv(name.c_str());
    };
}

// Unsets an environment variable and returns the step that puts back its old value.
std::function<void()> unset_env(const std::string& name) {
    const char* old = ::getenv(name.c_str());
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::unsetenv(name.c_str());
    return [name, saved] {
        if (saved) ::setenv(name.c_str(), saved->c_str(), 1);
    };
}

}  // namespace

TempHome::TempHome() {
    restore.push_back(set_env("HOME", base()));
    restore.push_back(set_env("XDG_DATA_HOME", base() / "data"));
    restore.push_back(set_env("XDG_CONFIG_HOME", base() / "config"));
    restore.push_back(set_env("XDG_STATE_HOME", base() / "state"));
    // No session bus, so no desktop keyring: the account key lives in its file unless
    // a test brings a keyring of its own.
    restore.push_back(unset_env("DBUS_SESSION_BUS_ADDRESS"));
    restore.push_back(set_env("XDG_RUNTIME_DIR", base() / "runtime"));
}

std::filesystem::path TempHome::base() const { return root.path; }

}  // namespace kova::test
