#pragma once

#include <string>

#include "core/http/call_context.h"
#include "core/http/values.h"

namespace vivi::staff {

// One rate for a stay, as the staff app looks its prices up: the rate's flags, every
// price row (and, for an advanced rate, every supplement row) of the rate, and per night
// of the stay (from FEntrada, a day at a time, while before FSalida) the periods or the
// season under which that night's prices are found. codTarifa 0 asks for the hotel's
// standard rate. Needs the consult right on rates; clears `error`. On a failure, which
// is logged, the object is empty.
http::JsonValue GetDatosTarifaJSONMobile(http::CallContext& ctx, int codTarifa,
                                         http::DateTimeArg FEntrada, http::DateTimeArg FSalida,
                                         std::string& error);

}  // namespace vivi::staff
