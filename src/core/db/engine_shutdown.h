#pragma once

namespace vivi::db {

// Stops the client library and the embedded engine: closes what is still attached and
// waits for the engine's own threads to end. Call it once, at the end of the process,
// after every Attachment is gone; nothing reaches a database after it. Never throws.
void ShutdownEngine();

}  // namespace vivi::db
