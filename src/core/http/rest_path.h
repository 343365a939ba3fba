#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vivi::http {

// What the request line of a REST call names.
struct RestCall {
    enum class Kind { kMethod, kCloseSession };
    Kind kind = Kind::kMethod;
    std::string class_name;
    std::string method;             // with the verb's prefix already applied
    std::vector<std::string> args;  // percent-decoded path segments
};

// Percent-decodes one path segment ("+" stays as it is); nullopt for a broken escape.
std::optional<std::string> PercentDecode(std::string_view text);

// Reads "/cloud/service/<Class>/<METHOD>/<arg>/.../" (query string ignored). GET calls
// METHOD, POST "update"+METHOD, PUT "accept"+METHOD, DELETE "cancel"+METHOD, unless the
// method is written quoted (%22METHOD%22). A final "/" closes the list. nullopt when the
// target is not a REST call.
std::optional<RestCall> ParseRestTarget(std::string_view verb, std::string_view target);

}  // namespace vivi::http
