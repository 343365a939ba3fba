/*
 * Looks an application code up, exactly and case-sensitively, in a fixed table of title-panel
 * colours; a code not in the table gets the same colour as QURA and GRUV.
 */
#include "core/version/app_color.h"

namespace vivi {

std::string AppCode;

std::uint32_t GetAppColor(std::string_view appCode) {
    struct Entry {
        std::string_view code;
        std::uint32_t color;
    };
    static constexpr Entry kColors[] = {
        {"QURA", 6266376},  {"PEXO", 197628},   {"PEXI", 1029114},
        {"PEXU", 1029114},  {"DALM", 12870037}, {"VEST", 11024143},
        {"VSWS", 11024143}, {"GRUV", 6266376},  {"BRIX", 7209180},
    };
    for (const auto& e : kColors)
        if (e.code == appCode) return e.color;
    return 6266376;
}

std::uint32_t GetAppColor() { return GetAppColor(AppCode); }

}  // namespace vivi
