#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/http/call_context.h"
#include "core/http/session.h"

namespace vivi::http {

// Where the service joins the server's events. Each runs on a thread of the server; the
// session events run in the session's turn (see Dispatcher), so never during a call of
// that session.
struct ServerHooks {
    // A session has been created (before its first call runs).
    std::function<void(Session&)> on_connect;
    // A session has ended: closed by its client, timed out, evicted or server stopped.
    std::function<void(Session&)> on_disconnect;
    // A call (or a session event) ended by an exception; the message is the reply's.
    std::function<void(const std::string& message)> on_error;
    // Runs around every method call (see CallWrapper).
    CallWrapper call_wrapper;
    // Decides whether a request may go on, before its session is looked up or opened:
    // it gets the request's Authorization header, the client's address and the method
    // the request names ("" for the close of a session). A refused request gets 401
    // with a Basic challenge for `realm`; nothing else happens. Unset: every request
    // goes on. Runs on any worker thread, for many requests at once.
    std::function<bool(std::string_view authorization, const std::string& client_ip,
                       std::string_view method)>
        admit;
    std::string realm;
};

}  // namespace vivi::http
