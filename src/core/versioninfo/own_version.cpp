/*
 * Builds the service's own version resource from build-time macros, packing the dotted version
 * into the fixed words the way an executable's resource stores them.
 */
#include <cstdio>

#include "build_info.h"
#include "core/versioninfo/app_version_info.h"

namespace vivi::versioninfo {

VersionResource OwnVersionResource() {
    unsigned v[4] = {0, 0, 0, 0};
    std::sscanf(VIVI_PRODUCT_VERSION, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
    const std::uint32_t ms = (v[0] & 0xFFFF) << 16 | (v[1] & 0xFFFF);
    const std::uint32_t ls = (v[2] & 0xFFFF) << 16 | (v[3] & 0xFFFF);
    VersionResource r;
    // Signature, structure version, versions, flags mask 0x3F, no flags, Windows NT, an
    // application; no date.
    r.fixed = {0xFEEF04BD, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 0x00040004, 1, 0, 0, 0};
    // Formats as "040904E4", the key of the only string table, so translation index 0 finds its
    // values.
    r.translations = {0x04E40409};
    r.stringTables.push_back({"040904E4",
                              {{"FileVersion", VIVI_PRODUCT_VERSION},
                               {"ProductVersion", VIVI_PRODUCT_VERSION},
                               {"ProductName", VIVI_PRODUCT_NAME},
                               {"FileDescription", VIVI_FILE_DESCRIPTION},
                               {"DBVersionVest", VIVI_DB_VERSION_MIN}}});
    return r;
}

}  // namespace vivi::versioninfo
