// A Windows executable image (or a bare version block) read for its version resource.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/versioninfo/version_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)vivi::versioninfo::ReadPeVersionResource(bytes);
    (void)vivi::versioninfo::ParseVersionInfo(bytes);
    return 0;
}
