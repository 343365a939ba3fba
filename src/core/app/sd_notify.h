#pragma once

#include <string>
#include <string_view>

namespace vivi {

// Sends a state ("READY=1", "STATUS=...", "STOPPING=1") to systemd over the socket that
// NOTIFY_SOCKET names; does nothing without it. Failures are ignored: systemd's view of
// the service is a courtesy, never a reason to stop.
void NotificarSystemd(std::string_view estado);

// The state that tells systemd the service restarts within its process (a new image of the
// same program, which says READY=1 again when it is ready): "RELOADING=1" with the
// monotonic time it began. STOPPING=1 would have systemd wait for the process to end, and
// kill the new image when it does not.
std::string EstadoReiniciando();

}  // namespace vivi
