#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/http/values.h"

namespace vivi::http {

// One argument as it arrived: the decoded text of a path segment, or a JSON value taken
// from the request body.
using Arg = std::variant<std::string, Json>;

// An argument that does not convert to its parameter's type; the call does not run.
class ArgumentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Conversions to each parameter type a published method may take. Integers are
// decimal, decimals take "." or ",", booleans are true/false, date-times are
// yyyy-mm-dd with an optional " hh:nn:ss[.zzz]" or "Thh:nn:ss[.zzz]". A text, or a string
// anywhere in a JSON value, that holds a NUL (%00, \u0000) is refused.
void FromArg(const Arg& arg, int& out);
void FromArg(const Arg& arg, std::int64_t& out);
void FromArg(const Arg& arg, double& out);
void FromArg(const Arg& arg, bool& out);
void FromArg(const Arg& arg, std::string& out);
void FromArg(const Arg& arg, DateTimeArg& out);
void FromArg(const Arg& arg, JsonValue& out);

// The arguments of a call of param_count parameters: the path's segments, then those
// the path left out from the body (one as its JSON value, several as
// {"_parameters":[...]}; a body that is not JSON is one text argument).
std::vector<Arg> CollectArgs(std::vector<std::string> path_args, std::string_view body,
                             std::size_t param_count);

}  // namespace vivi::http
