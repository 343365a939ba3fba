#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/http/call_context.h"

namespace vivi {

// The class name the clients call ("/cloud/service/TVivizodOvo/...").
inline constexpr std::string_view kClaseTVivizodOvo = "TVivizodOvo";

// The server-method object of one client session, made on the session's first call and
// released with it. Calls of a session run one at a time, so its members need no lock.
// Subsystems keep further per-session members of their own as their own session state
// (http::Session::State<T>()), so the core needs to know none of them.
struct TVivizodOvo {
    // Database-list entries of the staff-app calls, filled by each call that needs them.
    std::vector<std::string> ListaConexiones;
};

inline TVivizodOvo& InstanciaDe(http::CallContext& ctx) {
    return ctx.session.State<TVivizodOvo>();
}

}  // namespace vivi
