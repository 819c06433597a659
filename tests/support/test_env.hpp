// Test helpers: a private home folder for one test, and a clock the test moves by hand.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace kova::test {

// Points HOME and the XDG folders at a fresh temporary directory for the lifetime of
// the object, and restores the previous values afterwards.
struct TempHome {
    std::filesystem::path root;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;

    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kova-test-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        set("HOME", root);
        set("XDG_DATA_HOME", root / "data");
        set("XDG_CONFIG_HOME", root / "config");
        set("XDG_STATE_HOME", root / "state");
    }
    ~TempHome() {
        for (auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ec;
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    void set(const std::string& name, const std::filesystem::path& value) {
        const char* old = ::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    // The folder App::make_new uses in this home.
    std::filesystem::path data_dir() const { return root / "data" / "KOVA"; }
};

// A wall clock (Unix ms) and a monotonic clock that only move when the test says so.
struct ScriptedClock {
    std::shared_ptr<std::int64_t> wall = std::make_shared<std::int64_t>(1700000000000);
    std::shared_ptr<Instant> mono = std::make_shared<Instant>(Instant{} + std::chrono::hours(1));

    Clock clock() const {
        auto w = wall;
        auto m = mono;
        return Clock{[w] { return *w; }, [m] { return *m; }};
    }
    // Moves both clocks forward together.
    void advance(std::chrono::milliseconds ms) {
        *wall += ms.count();
        *mono += ms;
    }
    void advance_ns(std::chrono::nanoseconds ns) {
        *mono += ns;
        *wall = *wall + std::chrono::duration_cast<std::chrono::milliseconds>(ns).count();
    }
};

}  // namespace kova::test
