#include "platform/threads.hpp"

#include <sys/resource.h>
#include <unistd.h>

namespace kova::platform {

void lower_this_thread_priority() {
    // On Linux a thread's nice value is its own, addressed by its thread id.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

}  // namespace kova::platform
