#pragma once

#include <string_view>

namespace vivi {

// Sends a state ("READY=1", "STATUS=...", "STOPPING=1") to systemd over the socket that
// NOTIFY_SOCKET names; does nothing without it. Failures are ignored: systemd's view of
// the service is a courtesy, never a reason to stop.
void NotificarSystemd(std::string_view estado);

}  // namespace vivi
