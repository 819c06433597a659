#include "app/key_arrival.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/crypto.hpp"

namespace kova {

struct KeyArrival::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<KeyNews> news;  // oldest first
    bool stop = false;         // the App is going: no more looks
    bool done = false;         // the thread has ended

    void tell(KeyNews piece) {
        {
            std::lock_guard lock(mutex);
            news.push_back(std::move(piece));
        }
        changed.notify_all();
    }
};

namespace {

using platform::AccountProtectionHold;

void read_key(const std::shared_ptr<KeyArrival::Shared>& shared, const std::filesystem::path& data_dir) {
    bool told_locked = false;
    for (bool first = true;; first = false) {
        // The first look may ask the desktop for its unlock prompt; the later ones only look.
        AccountProtectionHold hold = platform::prepare_account_protection(/*may_prompt=*/first);
        if (hold == AccountProtectionHold::KeyringLocked) {
            if (!told_locked) shared->tell(KeyNews{KeyNews::Kind::Locked, hold, std::nullopt, {}});
            told_locked = true;
            std::unique_lock lock(shared->mutex);
            if (shared->changed.wait_for(lock, kLockedKeyringLook, [&] { return shared->stop; })) return;
            continue;
        }
        if (hold != AccountProtectionHold::None) {
            shared->tell(KeyNews{KeyNews::Kind::Held, hold, std::nullopt, {}});
            return;
        }
        auto key = load_or_create_key(data_dir);
        if (key) {
            shared->tell(KeyNews{KeyNews::Kind::Loaded, hold, *key, {}});
            platform::wipe_secret(key->data(), key->size());
        } else {
            shared->tell(KeyNews{KeyNews::Kind::Failed, hold, std::nullopt, std::move(key.error())});
        }
        return;
    }
}

}  // namespace

KeyArrival::KeyArrival(std::filesystem::path data_dir) : shared_(std::make_shared<Shared>()) {
    // With nothing to wait on (no keyring can answer) the key is read at once, here, as
    // quickly as a file is read.
    if (!platform::account_protection_may_wait()) {
        read_key(shared_, data_dir);
        shared_->done = true;
        return;
    }
    // At the interface thread's own priority: start-up waits for this thread, and its
    // later looks at a locked keyring are a few bus questions a second.
    thread_ = std::thread([shared = shared_, dir = std::move(data_dir)] {
        read_key(shared, dir);
        {
            std::lock_guard lock(shared->mutex);
            shared->done = true;
        }
        shared->changed.notify_all();
    });
}

KeyArrival::~KeyArrival() {
    if (!shared_) return;
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    shared_->changed.notify_all();
    // A look at the keyring takes milliseconds; one that hangs on the bus is not waited for.
    bool ended = shared_->changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return shared_->done; });
    for (KeyNews& piece : shared_->news) {
        if (piece.key) platform::wipe_secret(piece.key->data(), piece.key->size());
    }
    lock.unlock();
    if (!thread_.joinable()) return;
    if (ended) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

KeyNews KeyArrival::news(std::chrono::milliseconds wait) {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait_for(lock, wait, [&] { return !shared_->news.empty() || shared_->done; });
    if (shared_->news.empty()) return {};
    KeyNews piece = std::move(shared_->news.front());
    if (auto& left = shared_->news.front().key) platform::wipe_secret(left->data(), left->size());
    shared_->news.pop_front();
    return piece;
}

}  // namespace kova
