/*
 * Lowers the calling thread's priority through the Windows scheduler.
 */
#include "platform/threads.hpp"

#include <windows.h>

namespace kova::platform {

// GetCurrentThread gives a pseudo-handle, which needs no closing.
void lower_this_thread_priority() { (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST); }

}  // namespace kova::platform
