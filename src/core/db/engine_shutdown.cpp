#include "core/db/engine_shutdown.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include "core/db/fb_client.h"

namespace vivi::db {

void ShutdownEngine() {
    // Without this the engine's threads end inside exit(), alongside the other exit
    // handlers of the process.
    Firebird::IStatus* status = fb::Master()->getStatus();
    Firebird::CheckStatusWrapper wrapper(status);
    fb::Provider()->shutdown(&wrapper, 0, fb_shutrsn_app_stopped);
    status->dispose();
}

}  // namespace vivi::db
