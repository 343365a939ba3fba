#pragma once

#include <functional>
#include <string>

#include "core/http/call_context.h"
#include "core/http/session.h"

namespace vivi::http {

// Where the service joins the server's events. Each runs on a worker thread; the session
// events run on the session's strand, so never during a call of that session.
struct ServerHooks {
    // A session has been created (before its first call runs).
    std::function<void(Session&)> on_connect;
    // A session has ended: closed by its client, timed out, evicted or server stopped.
    std::function<void(Session&)> on_disconnect;
    // A call (or a session event) ended by an exception; the message is the reply's.
    std::function<void(const std::string& message)> on_error;
    // Runs around every method call (see CallWrapper).
    CallWrapper call_wrapper;
};

}  // namespace vivi::http
