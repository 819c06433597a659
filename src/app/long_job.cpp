#include "app/long_job.hpp"

#include <utility>

#include "platform/threads.hpp"

namespace kova {

LongJob::LongJob(JobKind kind, Work work)
    : kind_(kind), thread_([this, work = std::move(work)]() mutable {
          // The job's own work (besides waiting for the disk) takes idle time, not a frame's.
          platform::lower_this_thread_priority();
          outcome_.emplace(work(*this));
          finished_.store(true, std::memory_order_release);
      }) {}

LongJob::~LongJob() {
    if (kind_ == JobKind::Export) abandon();
    if (thread_.joinable()) thread_.join();
}

LongJob::Outcome LongJob::take() {
    if (thread_.joinable()) thread_.join();
    return std::move(*outcome_);
}

}  // namespace kova
