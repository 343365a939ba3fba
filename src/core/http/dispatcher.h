#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/http/call_share.h"
#include "core/http/hooks.h"
#include "core/http/locking_turn.h"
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
    // hear how it ends (the connection was closed meanwhile, by the service or by its
    // client): the call is then dropped.
    // None: it always runs.
    std::function<bool()> begin = nullptr;
    // What the admission check said of the request's head, when it was screened before its
    // body came (see Dispatcher::Screen); none: it is asked here.
    std::optional<Admission> admission = std::nullopt;
};

struct RestReply {
    int status = 200;
    std::string body;
    std::string session_id;             // "" when the reply belongs to no live session
    std::string www_authenticate = {};  // the challenge of a refused request, else ""
    int retry_after = 0;                // seconds after which to call again (0: not said)
    std::string allow = {};             // the verbs the path takes, for a verb it refused
};

// Runs a session hook (none when unset) here and now; what it throws goes to the error hook.
void RunSessionHook(const ServerHooks& hooks, const std::function<void(Session&)>& hook,
                    Session& session);

// Turns a request into a reply: finds or opens the session, runs the method in the
// session's turn and builds the reply. Session ends run the disconnect hook.
// A session's turn is its strand: its calls run there one at a time, in the order they
// came, on the worker that read the request. A call of a locking method (see
// MethodTable::AddLocking) leaves the strand for the pool `locking`, in its group of
// addresses' turn (LockingTurn), and keeps the turn until it ends: what comes for the
// session meanwhile waits, and no worker waits with it. One that has not begun within the
// share's time (its group's turn and a thread of the pool) is answered busy as below, and
// does not run.
// Any other call runs on a worker that the call share (see CallShare) gives it, as one of
// its session's class (proven or not) and of its client address: when none is its now, the
// call leaves the strand, keeping the turn, to wait for one, and runs on the worker that
// takes it (or on `beside`, when the share says so). One that waits the share's time gets
// 503 "Server busy, try again in a few seconds" with Retry-After instead; its session
// stays, and so does its connection. A call that only reads, given a kept worker with a
// time limit, is cut short at it (its requests to the database fail, see db::CallDeadline)
// and answered busy in the same way.
class Dispatcher {
  public:
    // `beside` runs the calls that the share gives no reader (see CallShare).
    Dispatcher(const ClassTable& classes, SessionManager& sessions, const ServerHooks& hooks,
               boost::asio::io_context& ioc, boost::asio::thread_pool& locking,
               boost::asio::thread_pool& beside, CallShare& share);

    // done is called once, on some thread of the server.
    void Handle(RestRequest req, std::function<void(RestReply)> done);

    // For a request whose body its client sends only once told to go on: what its head
    // alone decides, before any of the body is read. A refusal is the answer Handle would
    // give (404, 401, 405, 403 for a session that is no longer live, 429 for a session the
    // address may not open now); otherwise the admission, for Handle (RestRequest::
    // admission), which then decides again from the session on. Nothing is counted or
    // opened for a request let on; `head` has no body.
    struct Screened {
        std::optional<RestReply> refusal;
        Admission admission = Admission::kAdmitted;
    };
    Screened Screen(const RestRequest& head);

    std::chrono::milliseconds session_timeout() const { return sessions_.timeout(); }

    // Runs the disconnect hook of each ended session in its turn.
    void PostEnded(std::vector<SessionHandle> ended);
    // Runs the disconnect hook here and now (the server has no calls running).
    void EndNow(Session& session);

  private:
    // On the session's strand: runs step now, or keeps it until the session's call that
    // left the strand has ended.
    template <class Step>
    void InTurn(const SessionHandle& h, Step&& step);
    // The call as it runs off the strand (with its ticket) or is answered busy (with none):
    // then the session's turn goes on.
    template <class Run>
    CallShare::Call Away(const SessionHandle& h, Run run);
    // Runs the call off the strand, on `where`.
    template <class Run, class Executor>
    void RunAway(const SessionHandle& h, Executor& where, Run run, CallShare::Ticket ticket);
    template <class Run>
    void RunInShare(const SessionHandle& h, const std::string& address, bool proven,
                    bool may_cut, Run run);
    // A call of a locking method, in its group's turn (see LockingTurn), on `locking`.
    template <class Run>
    void RunLocking(const SessionHandle& h, const std::string& address, Run run);
    // Calls that waited and may start now, each where its ticket says.
    void Begin(std::vector<CallShare::Started> started);
    void LeaveShare(CallShare::Ticket ticket);
    // Looks for calls that have waited too long, while any wait: in the call share, and in
    // the locking turn.
    void WatchShare();
    void WatchTurn();
    // Every quarter of the longest wait, on `timer`'s strand, until `expire` (which answers
    // those that waited too long) says that none waits.
    template <class Expire>
    void Watch(boost::asio::steady_timer& timer, Expire expire);
    void Resume(const SessionHandle& h);

    // The session's call has ended; a session that ends with it (see
    // SessionManager::EndCall) ends in its turn.
    void EndCall(const SessionHandle& h);
    const MethodInfo* Find(const RestCall& call) const;
    // What a request's head decides before any session is looked at: the call it names and
    // its admission, or its refusal (404, 401, 405).
    struct HeadDecision {
        std::optional<RestCall> call;
        Admission admission = Admission::kAdmitted;
        std::optional<RestReply> refusal;
    };
    HeadDecision DecideHead(const RestRequest& req) const;
    // 405 for a verb that runs nothing at the call's path: HEAD on a method that writes or
    // on the close of a session, and any verb the clients never send (a HEAD of a method
    // that reads is answered as its GET, without the body).
    std::optional<RestReply> RefuseVerb(const RestRequest& req, const RestCall& call) const;
    // Whether `verb` at `target` runs a published method (or closes a session).
    bool Runs(std::string_view verb, std::string_view target) const;
    void RunCall(const SessionHandle& h, bool is_new, const RestCall& call,
                 const MethodInfo* method, RestRequest& req, RestReply& reply);
    Json Invoke(Session& session, const RestCall& call, const MethodInfo* method,
                const std::string& body);
    // The reply to a call that waited too long for a worker.
    void Busy(const SessionHandle& h, bool is_new, const std::string& client_ip,
              RestReply& reply);
    void ReportError(const std::string& message, const Session* session = nullptr);
    Admission Admit(const RestRequest& req, const RestCall& call) const;
    RestReply RefuseSession(const std::string& client_ip, SessionRefusal why);

    const ClassTable& classes_;
    SessionManager& sessions_;
    const ServerHooks& hooks_;
    boost::asio::io_context& ioc_;
    boost::asio::thread_pool& locking_;
    boost::asio::thread_pool& beside_;
    CallShare& share_;
    LockingTurn locking_turn_;
    boost::asio::steady_timer watch_;       // on its own strand
    boost::asio::steady_timer watch_turn_;  // on its own strand
};

}  // namespace vivi::http
