#include "platform/memory.hpp"

#include <malloc.h>

namespace kova::platform {

namespace {
constexpr int kMmapThreshold = 32 * 1024 * 1024;  // the largest glibc accepts
constexpr int kTrimThreshold = 64 * 1024 * 1024;
}  // namespace

void keep_heap_pages() {
    // Either setting failing leaves the heap as it was, which is only slower.
    (void)mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    (void)mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace kova::platform
