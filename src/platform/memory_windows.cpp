#include "platform/memory.hpp"

namespace kova::platform {

// Nothing to set: the thresholds are those of the GNU C library's allocator.
void keep_heap_pages() {}

}  // namespace kova::platform
