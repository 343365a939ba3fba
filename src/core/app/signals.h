#pragma once

namespace vivi {

// Blocks until SIGTERM or SIGINT arrives.
void WaitForStopSignal();

}  // namespace vivi
