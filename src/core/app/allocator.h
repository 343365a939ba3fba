#pragma once

#include <malloc.h>

namespace vivi {

// Fixed allocator thresholds for a process that runs for days. By default glibc raises
// both once the first large block is freed (up to 32 and 64 MB): the large buffers of later
// requests then come from the workers' arenas, and each arena keeps that much free memory
// at its top for good, out of reach even of malloc_trim. Called once, before any thread.
inline void FixAllocatorThresholds() {
    constexpr int kThreshold = 128 * 1024;  // glibc's own starting value
    mallopt(M_MMAP_THRESHOLD, kThreshold);
    mallopt(M_TRIM_THRESHOLD, kThreshold);
}

}  // namespace vivi
