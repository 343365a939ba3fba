#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/time/datetime.h"

namespace vivi::log {

// Every record of both logs has this many bytes on disk: 498 of text and CR LF.
inline constexpr std::size_t kRecordSize = 500;
inline constexpr std::size_t kRecordTextSize = kRecordSize - 2;

// The record for a message (UTF-8) at a level, stamped with the given local time:
// "yyyy/mm/dd hh:nn:ss, LEVEL, MESSAGE, " in Windows-1252, padded with blanks or cut to
// 498 bytes, then CR LF. The message is never used as a format.
std::string LineaLog(TDateTime when, std::uint8_t nivel, std::string_view mensaje);

}  // namespace vivi::log
