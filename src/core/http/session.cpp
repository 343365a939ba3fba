/*
 * Holds a session's identity and its case-insensitive value map. Each access to the map takes the
 * session's mutex, so calls and the session's end may come from different threads.
 */
#include "core/http/session.h"

namespace vivi::http {

Session::Session(std::string id, std::string user, std::string client_ip, bool proven)
    : id_(std::move(id)),
      user_(std::move(user)),
      client_ip_(std::move(client_ip)),
      proven_(proven) {}

void Session::SetValue(std::string_view key, std::any value) {
    std::lock_guard lock(mu_);
    // An existing key keeps the spelling it was first stored with; only its value is replaced.
    auto it = values_.find(key);
    if (it != values_.end()) {
        it->second = std::move(value);
    } else {
        values_.emplace(std::string(key), std::move(value));
    }
}

bool Session::HasValue(std::string_view key) const {
    std::lock_guard lock(mu_);
    return values_.find(key) != values_.end();
}

std::optional<std::any> Session::Value(std::string_view key) const {
    std::lock_guard lock(mu_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // The stored value is copied out, and the map keeps its own.
    return it->second;
}

std::optional<std::any> Session::TakeValue(std::string_view key) {
    std::lock_guard lock(mu_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Moved out before the erase, so the caller becomes its sole holder.
    std::any out = std::move(it->second);
    values_.erase(it);
    return out;
}

std::string Session::StringValue(std::string_view key) const {
    // Any other stored type, a `const char*` say, gives "" as a missing key does.
    auto v = Value(key);
    if (!v) return "";
    if (auto* s = std::any_cast<std::string>(&*v)) return *s;
    return "";
}

}  // namespace vivi::http
