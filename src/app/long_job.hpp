// A long piece of storage work, an export or a deletion, on a thread of its own, so
// that the window keeps drawing and answering meanwhile; its progress is read for the
// status bar and its outcome collected by the GUI thread once it is done.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "app/storage_view.hpp"
#include "common/error.hpp"
#include "store/store.hpp"

namespace kova {

class LongJob {
public:
    // What a deletion gives back: the store (none when the empty database that took the
    // place of a wiped one did not open) and what the deletion came to.
    struct DeletionDone {
        std::optional<Store> store;
        Result<Deletion> deleted;
    };
    // What an export gives back: the file it wrote.
    struct ExportDone {
        Result<std::filesystem::path> exported;
    };
    using Outcome = std::variant<ExportDone, DeletionDone>;
    using Work = std::move_only_function<Outcome(LongJob&)>;

    // Starts `work` on the job's thread.
    LongJob(JobKind kind, Work work);
    // Asks an export to stop and waits for the thread (a deletion is waited for whole).
    ~LongJob();
    LongJob(const LongJob&) = delete;
    LongJob& operator=(const LongJob&) = delete;

    JobKind kind() const { return kind_; }
    JobProgress progress() const { return JobProgress{kind_, done_.load(), total_.load()}; }
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    // Asks the work to stop where it can (an export does; a deletion runs to its end).
    void abandon() { abandoned_.store(true); }
    // Waits for the work to end and gives its outcome.
    Outcome take();

    // For the work, on the job's thread.
    void set_total(std::uint64_t rows) { total_.store(rows); }
    void set_done(std::uint64_t rows) { done_.store(rows); }
    bool abandoned() const { return abandoned_.load(); }

private:
    JobKind kind_;
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> finished_{false};
    std::optional<Outcome> outcome_;  // set by the job's thread before `finished_`
    std::thread thread_;              // last: it starts once everything above is made
};

struct App;

// The status line for a press that would start a job while one runs.
std::string job_refusal(JobKind kind);
// The status line for a press that needs the store while its start-up check runs.
inline constexpr const char* kCheckingRefusal = "The database is still being checked; try again once it has passed.";

// A deletion's outcome reaches the App (defined with "Confirm Delete"): the store comes
// back, and after a deletion that succeeded the learned state starts afresh.
void finish_delete_local_data(App& app, LongJob::DeletionDone done);

}  // namespace kova
