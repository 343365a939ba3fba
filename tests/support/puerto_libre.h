#pragma once

namespace vivi::test {

// A TCP port of the loopback interface that was free a moment ago.
int PuertoLibre();

}  // namespace vivi::test
