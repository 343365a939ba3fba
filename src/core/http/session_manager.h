#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/http/session.h"

namespace vivi::http {

using SessionStrand = boost::asio::strand<boost::asio::io_context::executor_type>;

// A live session with the strand its calls and its end run on.
struct SessionHandle {
    std::shared_ptr<Session> session;
    SessionStrand strand;
};

// The table of live sessions: ids, idle time-outs and the cap on their number. It only
// keeps the table; whoever removes a session runs its end (the disconnect hook) on the
// session's strand, after any call of the session still running.
class SessionManager {
  public:
    using Clock = std::chrono::steady_clock;

    SessionManager(std::chrono::milliseconds timeout, std::size_t max_sessions);

    struct Opened {
        SessionHandle handle;
        std::vector<SessionHandle> evicted;  // longest-idle sessions closed to make room
    };
    // A new session, already counted as running a call (see EndCall).
    Opened Open(std::string user, std::string client_ip, boost::asio::io_context& ioc);

    struct Found {
        std::optional<SessionHandle> live;     // counted as running a call
        std::optional<SessionHandle> expired;  // ended here because it had timed out
    };
    Found BeginCall(const std::string& id);
    // The call has ended: the session's idle time starts now.
    void EndCall(const std::string& id);

    std::optional<SessionHandle> Remove(const std::string& id);
    // Sessions idle for longer than the time-out, without a call running.
    std::vector<SessionHandle> RemoveExpired();
    std::vector<SessionHandle> RemoveAll();

    std::size_t size() const;
    std::chrono::milliseconds timeout() const { return timeout_; }

  private:
    struct Entry {
        SessionHandle handle;
        Clock::time_point last_used;
        int running = 0;
    };
    static std::string NewId();
    SessionHandle EndLocked(std::map<std::string, Entry>::iterator it);
    std::map<std::string, Entry>::iterator LongestIdleLocked();

    const std::chrono::milliseconds timeout_;
    const std::size_t max_sessions_;
    mutable std::mutex mu_;
    std::map<std::string, Entry> sessions_;
};

}  // namespace vivi::http
