#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "core/http/nocase.h"

namespace vivi::http {

// One client session: who opened it, values kept between its calls and per-session
// objects of the subsystems. The server runs the calls of a session one at a time, so
// what State<T>() returns is used by one call at a time; the maps themselves are guarded
// because the session's end may come from another thread.
class Session {
  public:
    Session(std::string id, std::string user, std::string client_ip, bool proven = false);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& id() const { return id_; }
    // User of the request's HTTP Basic authorization ("" without one).
    const std::string& user() const { return user_; }
    const std::string& client_ip() const { return client_ip_; }

    // Values of the session; keys are compared without regard to case.
    void SetValue(std::string_view key, std::any value);
    bool HasValue(std::string_view key) const;
    std::optional<std::any> Value(std::string_view key) const;
    // Removes and returns the value, so that its owner can release it itself.
    std::optional<std::any> TakeValue(std::string_view key);
    // The text value under key; "" when missing or not text.
    std::string StringValue(std::string_view key) const;

    // The session's object of type T, default-constructed on first use and released
    // with the session.
    template <class T>
    T& State() {
        std::lock_guard lock(mu_);
        auto& slot = states_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

    // True once the session has ended (closed, timed out, evicted or server stopped).
    bool ended() const { return (state_.load() & kEnded) != 0; }
    void MarkEnded() { state_.fetch_or(kEnded); }
    // Ends it unless one of its calls is running (between BeginRun and EndRun): a session
    // made to give way is never ended under a running call, whose reply would name a
    // session gone (a login's, say). A call that has not begun finds it ended.
    bool TryEnd() {
        std::uint8_t idle = 0;
        return state_.compare_exchange_strong(idle, kEnded) || ended();
    }
    // A call of the session begins to run; false (and nothing begun) when it has ended.
    bool BeginRun() {
        if ((state_.fetch_or(kRunning) & kEnded) == 0) return true;
        state_.fetch_and(static_cast<std::uint8_t>(~kRunning));
        return false;
    }
    void EndRun() { state_.fetch_and(static_cast<std::uint8_t>(~kRunning)); }

    // True once its client has shown who it is: the client credential when the session
    // opened, or a user's login since. A full table gives such a session up only to a
    // newcomer that has shown as much.
    bool proven() const { return proven_.load(); }
    void MarkProven() { proven_.store(true); }

  private:
    friend class Dispatcher;

    const std::string id_;
    const std::string user_;
    const std::string client_ip_;
    static constexpr std::uint8_t kEnded = 1, kRunning = 2;
    std::atomic<std::uint8_t> state_{0};
    std::atomic<bool> proven_;
    mutable std::mutex mu_;
    std::map<std::string, std::any, NoCaseLess> values_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
    // The session's turn, used by the dispatcher on the session's strand only: a call of a
    // locking method runs off the strand and keeps the turn until it ends (away_); what
    // comes for the session meanwhile (calls, its end) waits here in order.
    bool away_ = false;
    std::deque<std::function<void()>> waiting_;
};

}  // namespace vivi::http
