#pragma once

#include <string>
#include <string_view>

#include "core/time/datetime.h"

namespace vivi::channel {

// Request bodies of the channel manager's XML-RPC methods: one line each, no XML
// declaration, no white space between tags. Text values are escaped, so credentials or
// a token holding "&", "<" or ">" cannot break the request. Days are "dd/mm/yyyy".
std::string XmlEscape(std::string_view text);

std::string AcquireTokenBody(std::string_view usr_hotel, std::string_view pass_hotel,
                             std::string_view key_rizuru);
std::string FetchRoomsValuesBody(std::string_view token, int lcode, TDateTime dia,
                                 int id_habitacion);
std::string UpdateAvailBody(std::string_view token, int lcode, TDateTime dia, int id_habitacion,
                            int disponibilidad);
std::string ReleaseTokenBody(std::string_view token);

}  // namespace vivi::channel
