// Test helpers: temporary folders, a private home folder for one test, and a clock the
// test moves by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace kova::test {

// A fresh folder under the system's temporary folder, named `prefix` + random
// characters (tests/support/temp_folder.cpp).
std::filesystem::path make_temp_folder(const std::string& prefix);

// Points the program's per-user folders at a fresh temporary folder for the lifetime
// of the object and restores them afterwards: HOME and the XDG folders on Linux, the
// user's LocalAppData and RoamingAppData shell folders on Windows
// (tests/support/temp_home_*.cpp). Removes the folder at the end.
struct TempHome {
    std::filesystem::path root;
    std::vector<std::function<void()>> restore;  // run in reverse order at the end

    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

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
