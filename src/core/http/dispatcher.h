#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/http/call_share.h"
#include "core/http/hooks.h"
#include "core/http/method_table.h"
#include "core/http/nocase.h"
#include "core/http/rest_path.h"
#include "core/http/session_manager.h"

namespace vivi::http {

// A REST request as the connection has read it.
struct RestRequest {
    std::string verb;  // "GET", "POST", ...
    std::string target;
    std::string body;
    std::string pragma;
    std::string authorization;
    std::string client_ip;
    // Called in the call's turn, just before it runs; false when its client can no longer
    // hear how it ends (the connection was closed meanwhile): the call is then dropped.
    // None: it always runs.
    std::function<bool()> begin = nullptr;
};

struct RestReply {
    int status = 200;
    std::string body;
    std::string session_id;             // "" when the reply belongs to no live session
    std::string www_authenticate = {};  // the challenge of a refused request, else ""
};

// Runs a session hook (none when unset) here and now; what it throws goes to the error hook.
void RunSessionHook(const ServerHooks& hooks, const std::function<void(Session&)>& hook,
                    Session& session);

// Turns a request into a reply: finds or opens the session, runs the method in the
// session's turn and builds the reply. Session ends run the disconnect hook.
// A session's turn is its strand: its calls run there one at a time, in the order they
// came, on the worker that read the request. A call of a locking method (see
// MethodTable::AddLocking) leaves the strand for the pool `locking` and keeps the turn
// until it ends: what comes for the session meanwhile waits, and no worker waits with it.
// Any other call runs within its client address's share of the `workers` that run calls
// and the workers kept beside them (see CallShare): past it, the call leaves the strand,
// keeping the turn, to wait in its address's queue, and runs on a worker once its
// address's calls leave room.
class Dispatcher {
  public:
    Dispatcher(const ClassTable& classes, SessionManager& sessions, const ServerHooks& hooks,
               boost::asio::io_context& ioc, boost::asio::thread_pool& locking,
               std::size_t workers);

    // done is called once, on some thread of the server.
    void Handle(RestRequest req, std::function<void(RestReply)> done);

    std::chrono::milliseconds session_timeout() const { return sessions_.timeout(); }
    // The workers the server runs: those set to run calls, and those kept beside them.
    std::size_t workers() const { return share_.workers(); }

    // Runs the disconnect hook of each ended session in its turn.
    void PostEnded(std::vector<SessionHandle> ended);
    // Runs the disconnect hook here and now (the server has no calls running).
    void EndNow(Session& session);

  private:
    // On the session's strand: runs step now, or keeps it until the session's call that
    // left the strand has ended.
    template <class Step>
    void InTurn(const SessionHandle& h, Step&& step);
    void RunAway(const SessionHandle& h, std::function<void()> run);
    void RunInShare(const SessionHandle& h, const std::string& address,
                    std::function<void()> run);
    void LeaveShare(const std::string& address);
    // The call as it runs off the strand: then the session's turn goes on.
    std::function<void()> Away(const SessionHandle& h, std::function<void()> run);
    void Resume(const SessionHandle& h);

    // The session's call has ended; a session that ends with it (see
    // SessionManager::EndCall) ends in its turn.
    void EndCall(const SessionHandle& h);
    const MethodInfo* Find(const RestCall& call) const;
    void RunCall(const SessionHandle& h, bool is_new, const RestCall& call,
                 const MethodInfo* method, RestRequest& req, RestReply& reply);
    Json Invoke(Session& session, const RestCall& call, const MethodInfo* method,
                const std::string& body);
    void ReportError(const std::string& message, const Session* session = nullptr);
    Admission Admit(const RestRequest& req, const RestCall& call) const;
    RestReply RefuseSession(const std::string& client_ip, SessionRefusal why);

    const ClassTable& classes_;
    SessionManager& sessions_;
    const ServerHooks& hooks_;
    boost::asio::io_context& ioc_;
    boost::asio::thread_pool& locking_;
    CallShare share_;
};

}  // namespace vivi::http
