#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vivi {

// In a build with AddressSanitizer, runs the end-of-process leak check now, while the
// threads left (the client library's idle ones) are parked, instead of inside exit(),
// where the library's own threads end alongside the check. Nothing otherwise.
inline void RunLeakCheckNow() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
}

}  // namespace vivi
