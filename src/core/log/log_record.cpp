#include "core/log/log_record.h"

#include "core/text/charset.h"

namespace vivi::log {

std::string LineaLog(TDateTime when, std::uint8_t nivel, std::string_view mensaje) {
    std::string record = FormatDateTime("yyyy/mm/dd hh:nn:ss", when);
    record += ", ";
    record += std::to_string(static_cast<unsigned>(nivel));
    record += ", ";
    // One byte per character in Windows-1252, so the cut below never splits a character.
    record += charset::FromUtf8(mensaje);
    record += ", ";
    record.resize(kRecordTextSize, ' ');
    record += "\r\n";
    return record;
}

}  // namespace vivi::log
