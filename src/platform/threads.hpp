// Threads of the program's own besides the interface thread.
#pragma once

namespace kova::platform {

// Lowers the calling thread's scheduling priority below that of the interface thread,
// so that its work takes time the interface thread leaves idle rather than time from
// a frame. Best effort: a refusal leaves the priority as it was.
void lower_this_thread_priority();

}  // namespace kova::platform
