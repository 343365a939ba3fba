#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/http/call_context.h"
#include "core/http/session.h"

namespace vivi::http {

// What the admission check says of a request.
enum class Admission {
    kRefused,
    kAdmitted,
    // Admitted with the client credential: a session it opens has proven who opened it,
    // and no newcomer that has proven nothing can push it out of a full table.
    kProven,
};

// Why a request that would open a session was refused instead.
enum class SessionRefusal {
    // Its address opened as many sessions as it may within the last second (or, having
    // proven nothing, within the last minute).
    kTooManyNew,
};

// Where the service joins the server's events. Each runs on a thread of the server; the
// session events run in the session's turn (see Dispatcher), so never during a call of
// that session.
struct ServerHooks {
    // A session has been created (before its first call runs).
    std::function<void(Session&)> on_connect;
    // A session has ended: closed by its client, timed out, evicted or server stopped.
    std::function<void(Session&)> on_disconnect;
    // The server has paused and keeps the session for its next start: the hook lets go of
    // what the session holds that a pause must free. Runs once no call is running.
    std::function<void(Session&)> on_pause;
    // A call (or a session event) ended by an exception; the message is the reply's. The
    // session is the call's (or the event's), null for an error that belongs to none.
    std::function<void(const std::string& message, const Session* session)> on_error;
    // Runs around every method call (see CallWrapper).
    CallWrapper call_wrapper;
    // Decides whether a request may go on, before its session is looked up or opened:
    // it gets the request's Authorization header, the client's address and the method
    // the request names ("" for the close of a session). A refused request gets 401
    // with a Basic challenge for `realm`; nothing else happens. Unset: every request
    // goes on, and no session opens as proven. Runs on any worker thread, for many
    // requests at once.
    std::function<Admission(std::string_view authorization, const std::string& client_ip,
                            std::string_view method)>
        admit;
    std::string realm;
    // A request was refused the session it would have opened (it got 429 or 503). Runs
    // on any worker thread, once per refusal: a flood calls it as often as it comes.
    std::function<void(const std::string& client_ip, SessionRefusal why)> on_session_refused;
    // New connections from one client address were closed as they came, over its rate
    // (ServerSettings::max_new_connections_per_second, given as `per_second`): `refused` of
    // them in the minute that began with the first. The address is the rule's unit
    // (ClaveDireccion); "" stands for addresses beyond those counted at once. Runs on a
    // thread of the server once the minute is over (or at the stop): at most once a minute
    // per address.
    std::function<void(const std::string& address, std::uint64_t refused, std::size_t per_second)>
        on_connections_refused;
    // Connections from one client address were closed for the connection cap
    // (ServerSettings::max_connections and max_connections_per_address, given as `total` and
    // `per_address`): to make room for a newcomer, or newcomers for which no room could be
    // made; `closed` of them in the minute that began with the first. Told as
    // on_connections_refused is, at most once a minute per address.
    std::function<void(const std::string& address, std::uint64_t closed, std::size_t total,
                       std::size_t per_address)>
        on_connections_cut;
    // A call waited for a worker until the time allowed and was answered 503 busy instead
    // (see CallShare). Runs on any worker thread, once per such call.
    std::function<void(const std::string& client_ip)> on_busy;
};

}  // namespace vivi::http
