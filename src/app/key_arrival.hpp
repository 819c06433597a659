// The artefact key, read on a thread of its own, so that a desktop keyring that is
// slow to answer or locked never holds up the window: start-up waits for it a short,
// fixed time, and a key that comes later (the viewer unlocked the keyring) is picked
// up by the frame loop without a restart.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "common/error.hpp"
#include "platform/platform.hpp"
#include "protect/protect.hpp"

namespace kova {

// The longest start-up waits for the key before the window goes on without it.
inline constexpr std::chrono::milliseconds kKeyStartWait{500};
// How often a locked keyring is looked at again: a few bus questions on the key's
// thread each time, about a millisecond of work.
inline constexpr std::chrono::milliseconds kLockedKeyringLook{1000};

// What reading the key came to since it was last asked.
struct KeyNews {
    enum class Kind {
        Nothing,  // still reading, or nothing new
        Locked,   // the keyring is locked; it is looked at again until it opens or the run ends
        Held,     // the keyring holds the key back for this run (`hold` says how)
        Loaded,   // `key` is the artefact key
        Failed,   // no key in this run; `error` says why
    };
    Kind kind = Kind::Nothing;
    platform::AccountProtectionHold hold = platform::AccountProtectionHold::None;
    std::optional<Key> key;
    Error error;
};

// The thread that reads the key, and what it found. Ending it asks the thread to stop;
// a thread still inside a question to the bus is left to end by itself.
class KeyArrival {
public:
    struct Shared;

    // Starts reading the key of `data_dir` (load_or_create_key, after the account's
    // protection is ready): on a thread of its own when that may wait on another
    // program, else at once on the calling thread.
    explicit KeyArrival(std::filesystem::path data_dir);
    KeyArrival(KeyArrival&&) = default;
    KeyArrival& operator=(KeyArrival&&) = delete;
    ~KeyArrival();

    // The news since the last call, waiting at most `wait` for some; each piece of news
    // is given once.
    KeyNews news(std::chrono::milliseconds wait = std::chrono::milliseconds{0});

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace kova
