#pragma once

#include "core/http/method_table.h"

namespace vivi::test {

// The methods the server tests publish.
http::MethodTable TestMethods();

}  // namespace vivi::test
