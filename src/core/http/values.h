#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/time/datetime.h"

namespace vivi::http {

// JSON of the wire: objects keep their keys in the order they were written.
using Json = nlohmann::ordered_json;

// Types that a published method uses where a plain C++ type would be ambiguous on the
// wire: a date-time is a double to C++ but a date text to the clients; a JSON result is
// embedded, whereas a std::string result is sent as one JSON string.

struct DateTimeArg {
    TDateTime value = 0;
};

struct JsonValue {
    Json value;
};

// Sent as the framework's serialised string list.
struct StringList {
    std::vector<std::string> lines;
};

}  // namespace vivi::http
