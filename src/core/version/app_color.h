#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vivi {

// The current application code; empty, and nothing in the service sets it.
extern std::string AppCode;

// Title-panel colour of an application (red in the low byte, then green, then blue).
std::uint32_t GetAppColor(std::string_view appCode);
// Of the application named by AppCode.
std::uint32_t GetAppColor();

}  // namespace vivi
