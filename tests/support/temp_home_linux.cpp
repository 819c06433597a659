#include <stdlib.h>

#include <optional>

#include "support/test_env.hpp"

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

}  // namespace

TempHome::TempHome() : root(make_temp_folder("kova-test-")) {
    restore.push_back(set_env("HOME", root));
    restore.push_back(set_env("XDG_DATA_HOME", root / "data"));
    restore.push_back(set_env("XDG_CONFIG_HOME", root / "config"));
    restore.push_back(set_env("XDG_STATE_HOME", root / "state"));
}

}  // namespace kova::test
