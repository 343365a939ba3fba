/*
 * Limits each address key to per_second new sessions in a one-second window starting at its first
 * counted session, dropping run-out windows at most once a second.
 */
#include "core/http/session_rate.h"

#include <algorithm>

#include "core/http/clave_direccion.h"

namespace vivi::http {
namespace {

constexpr auto kWindow = std::chrono::seconds(1);

}  // namespace

NewSessionRate::NewSessionRate(std::size_t per_second)
    : per_second_(std::max<std::size_t>(per_second, 1)) {}

void NewSessionRate::DropEnded(Clock::time_point now) {
    if (now - last_drop_ < kWindow) return;
    std::erase_if(windows_, [&](const auto& w) { return now - w.second.start >= kWindow; });
    last_drop_ = now;
}

bool NewSessionRate::Take(const std::string& client_ip, Clock::time_point now) {
    DropEnded(now);
    std::string clave = ClaveDireccion(client_ip);
    auto it = windows_.find(clave);
    if (it == windows_.end()) {
        if (windows_.size() < kMaxAddresses) windows_.emplace(std::move(clave), Window{now, 1});
        return true;
    }
    Window& w = it->second;
    // Full is checked before the reset and is false once the window has run out: with per_second
    // 3, a fourth session within the second is refused, and one a second later starts a window
    // counting 1.
    if (Full(w, now)) return false;
    if (now - w.start >= kWindow) {
        w = Window{now, 1};
        return true;
    }
    ++w.count;
    return true;
}

bool NewSessionRate::MayTake(const std::string& client_ip, Clock::time_point now) const {
    const auto it = windows_.find(ClaveDireccion(client_ip));
    return it == windows_.end() || !Full(it->second, now);
}

bool NewSessionRate::Full(const Window& w, Clock::time_point now) const {
    return now - w.start < kWindow && w.count >= per_second_;
}

}  // namespace vivi::http
