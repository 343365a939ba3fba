#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/http/values.h"

namespace vivi::http {

// How each result type of a published method appears in the "result" array.
Json ToResult(const std::string& v);
Json ToResult(int v);
Json ToResult(std::int64_t v);
Json ToResult(double v);
Json ToResult(bool v);
Json ToResult(const DateTimeArg& v);  // "yyyy-mm-dd hh:nn:ss.zzz", as the clients send it
Json ToResult(const JsonValue& v);
Json ToResult(const StringList& v);

// Compact JSON text; text that is not valid UTF-8 is replaced rather than failing the reply.
std::string Dump(const Json& j);

std::string ResultBody(Json results);                      // {"result":[...]}
std::string ErrorBody(std::string_view message);           // {"error":"..."}
std::string SessionExpiredBody(std::string_view message);  // {"SessionExpired":"..."}

}  // namespace vivi::http
