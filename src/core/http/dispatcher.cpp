#include "core/http/dispatcher.h"

#include <malloc.h>

#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>

#include "core/db/call_deadline.h"
#include "core/http/headers.h"
#include "core/http/reply.h"

namespace vivi::http {
namespace {

constexpr std::string_view kSessionExpired = "Session has expired";
constexpr std::string_view kUnauthorized = "Unauthorized";
constexpr std::string_view kTooManyNewSessions = "Too many new sessions from this address";
constexpr std::string_view kBusy = "Server busy, try again in a few seconds";

// A body this large was parsed into many small blocks. Once they are free, the allocator
// keeps them in the arena of the worker that parsed them; handed back, the process returns
// to its size after a burst of such requests. Smaller bodies are not worth the walk.
constexpr std::size_t kLargeBody = 64 * 1024;

// The verbs the framework's clients call methods with, and those an Allow header names.
constexpr std::array<std::string_view, 4> kCallVerbs = {"GET", "POST", "PUT", "DELETE"};
constexpr std::array<std::string_view, 5> kAllowVerbs = {"GET", "HEAD", "POST", "PUT", "DELETE"};

RestReply NotFound(const std::string& target) {
    return RestReply{404, ErrorBody("Resource not found: " + target), ""};
}

RestReply SessionExpired() { return RestReply{403, SessionExpiredBody(kSessionExpired), ""}; }

// A class or method that is not published: answered 404.
class NotFoundError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

void Report(const ServerHooks& hooks, const std::string& message,
            const Session* session = nullptr) {
    if (!hooks.on_error) return;
    try {
        hooks.on_error(message, session);
    } catch (...) {
        // The error hook logs; a failure there has nowhere left to go.
    }
}

}  // namespace

Dispatcher::Dispatcher(const ClassTable& classes, SessionManager& sessions,
                       const ServerHooks& hooks, boost::asio::io_context& ioc,
                       boost::asio::thread_pool& locking, boost::asio::thread_pool& beside,
                       CallShare& share)
    : classes_(classes),
      sessions_(sessions),
      hooks_(hooks),
      ioc_(ioc),
      locking_(locking),
      beside_(beside),
      share_(share),
      locking_turn_(share.wait()),
      watch_(boost::asio::make_strand(ioc)),
      watch_turn_(boost::asio::make_strand(ioc)) {}

void Dispatcher::ReportError(const std::string& message, const Session* session) {
    Report(hooks_, message, session);
}

void RunSessionHook(const ServerHooks& hooks, const std::function<void(Session&)>& hook,
                    Session& session) {
    if (!hook) return;
    try {
        hook(session);
    } catch (const std::exception& e) {
        Report(hooks, e.what(), &session);
    }
}

void Dispatcher::EndNow(Session& session) { RunSessionHook(hooks_, hooks_.on_disconnect, session); }

void Dispatcher::PostEnded(std::vector<SessionHandle> ended) {
    for (auto& h : ended) {
        boost::asio::post(h.strand,
                          [this, h] { InTurn(h, [this, s = h.session] { EndNow(*s); }); });
    }
}

Admission Dispatcher::Admit(const RestRequest& req, const RestCall& call) const {
    if (!hooks_.admit) return Admission::kAdmitted;
    const std::string_view method =
        call.kind == RestCall::Kind::kCloseSession ? std::string_view() : call.method;
    try {
        return hooks_.admit(req.authorization, req.client_ip, method);
    } catch (...) {
        // A check that cannot decide lets nothing through.
        return Admission::kRefused;
    }
}

RestReply Dispatcher::RefuseSession(const std::string& client_ip, SessionRefusal why) {
    if (hooks_.on_session_refused) {
        try {
            hooks_.on_session_refused(client_ip, why);
        } catch (const std::exception& e) {
            ReportError(e.what());
        }
    }
    // The protocol's failure form, with a status that tells the client to try later
    // rather than that the call failed.
    return RestReply{429, ErrorBody(kTooManyNewSessions), ""};
}

bool Dispatcher::Runs(std::string_view verb, std::string_view target) const {
    const auto call = ParseRestTarget(verb, target);
    if (!call) return false;
    // Closing a session is no read either.
    if (call->kind == RestCall::Kind::kCloseSession) return verb != "HEAD";
    const MethodInfo* method = Find(*call);
    return method != nullptr && (verb != "HEAD" || method->read_only);
}

std::optional<RestReply> Dispatcher::RefuseVerb(const RestRequest& req,
                                                const RestCall& call) const {
    if (std::find(kCallVerbs.begin(), kCallVerbs.end(), req.verb) != kCallVerbs.end())
        return std::nullopt;
    // A monitor or a crawler asks with HEAD, and must never store anything by it. For an
    // unknown method it is answered as its GET is.
    if (req.verb == "HEAD" && call.kind == RestCall::Kind::kMethod) {
        const MethodInfo* method = Find(call);
        if (method == nullptr || method->read_only) return std::nullopt;
    }
    std::string allow;
    for (std::string_view verb : kAllowVerbs) {
        if (!Runs(verb, req.target)) continue;
        if (!allow.empty()) allow += ", ";
        allow += verb;
    }
    if (allow.empty()) return NotFound(req.target);
    RestReply refused{405, ErrorBody("Method not allowed: " + req.verb), ""};
    refused.allow = std::move(allow);
    return refused;
}

Dispatcher::HeadDecision Dispatcher::DecideHead(const RestRequest& req) const {
    HeadDecision d;
    d.call = ParseRestTarget(req.verb, req.target);
    if (!d.call) {
        d.refusal = NotFound(req.target);
        return d;
    }
    d.admission = req.admission ? *req.admission : Admit(req, *d.call);
    if (d.admission == Admission::kRefused) {
        RestReply refused{401, ErrorBody(std::string(kUnauthorized)), ""};
        refused.www_authenticate = "Basic realm=\"" + hooks_.realm + "\"";
        d.refusal = std::move(refused);
        return d;
    }
    d.refusal = RefuseVerb(req, *d.call);
    return d;
}

Dispatcher::Screened Dispatcher::Screen(const RestRequest& head) {
    auto decided = DecideHead(head);
    if (decided.refusal) return {std::move(decided.refusal), decided.admission};
    if (decided.call->kind == RestCall::Kind::kMethod) {
        const std::string id = SessionIdFromPragma(head.pragma);
        if (!id.empty() && !sessions_.Live(id)) return {SessionExpired(), decided.admission};
        if (id.empty() &&
            !sessions_.MayOpen(head.client_ip, decided.admission == Admission::kProven)) {
            return {RefuseSession(head.client_ip, SessionRefusal::kTooManyNew), decided.admission};
        }
    }
    return {std::nullopt, decided.admission};
}

void Dispatcher::Handle(RestRequest req, std::function<void(RestReply)> done) {
    auto head = DecideHead(req);
    if (head.refusal) {
        done(std::move(*head.refusal));
        return;
    }
    auto& call = head.call;
    const Admission admission = head.admission;
    const std::string id = SessionIdFromPragma(req.pragma);
    if (call->kind == RestCall::Kind::kCloseSession) {
        if (auto h = id.empty() ? std::nullopt : sessions_.Remove(id)) PostEnded({*h});
        done(RestReply{200, ResultBody(Json::array()), ""});
        return;
    }

    std::optional<SessionHandle> handle;
    const bool is_new = id.empty();
    if (is_new) {
        auto opened = sessions_.Open(UserFromAuthorization(req.authorization), req.client_ip,
                                     admission == Admission::kProven, ioc_);
        PostEnded(std::move(opened.evicted));
        if (opened.refused) {
            done(RefuseSession(req.client_ip, *opened.refused));
            return;
        }
        handle = std::move(opened.handle);
    } else {
        auto found = sessions_.BeginCall(id);
        if (found.expired) PostEnded({*found.expired});
        if (!found.live) {
            done(SessionExpired());
            return;
        }
        handle = std::move(found.live);
    }
    const MethodInfo* method = Find(*call);
    const bool locking = method != nullptr && method->locking;
    const bool proven_request = admission == Admission::kProven;
    const bool may_cut = method == nullptr || method->read_only;
    std::string address = req.client_ip;
    // Ran with its ticket for a worker (a locking call takes none and runs with an empty
    // one), or answered busy after waiting too long for one (none).
    auto run = [this, h = *handle, is_new, call = std::move(*call), method, req = std::move(req),
                done = std::move(done)](std::optional<CallShare::Ticket> ticket) mutable {
        // Its connection closed (to make room) while it waited for its turn: the call must not
        // run now that no one can hear how it ends.
        if (req.begin && !req.begin()) {
            EndCall(h);
            if (ticket) LeaveShare(*ticket);
            return;
        }
        RestReply reply;
        if (ticket && ticket->cut()) {
            // On a kept worker with a time limit: past it, answered as one that found none.
            db::CallDeadline limit(ticket->until());
            RunCall(h, is_new, call, method, req, reply);
            if (limit.cut()) Busy(h, false, req.client_ip, reply);
        } else if (ticket) {
            RunCall(h, is_new, call, method, req, reply);
        } else {
            Busy(h, is_new, req.client_ip, reply);
        }
        EndCall(h);
        const bool large = req.body.size() >= kLargeBody;
        std::string().swap(req.body);
        done(std::move(reply));
        // Once its reply is on its way (written at once when the call ran on its
        // connection's strand, queued for it otherwise): a call that waited runs next.
        if (ticket) LeaveShare(*ticket);
        if (large) malloc_trim(0);
    };
    // A call of a locking method leaves the strand; any other runs in it. Dispatched, not
    // posted: when the session runs no other call, this worker runs the call (or sends it
    // to the locking pool) at once instead of handing it to another thread (a wake-up and
    // a cache-cold start for every request). The strand still keeps one session's calls
    // in turn.
    auto step = [this, h = *handle, locking, proven_request, may_cut,
                 address = std::move(address), run = std::move(run)]() mutable {
        if (locking) {
            RunLocking(h, address, std::move(run));
        } else {
            // Proven by now if an earlier call of the session logged in.
            RunInShare(h, address, proven_request || h.session->proven(), may_cut,
                       std::move(run));
        }
    };
    boost::asio::dispatch(handle->strand, [this, h = *handle, step = std::move(step)]() mutable {
        InTurn(h, std::move(step));
    });
}

template <class Step>
void Dispatcher::InTurn(const SessionHandle& h, Step&& step) {
    Session& s = *h.session;
    if (s.away_) {
        s.waiting_.emplace_back(std::forward<Step>(step));
    } else {
        step();
    }
}

// The workers keep running until the call is back on the strand: a stop waits for it, and
// its reply and the session's next steps still find them.
template <class Run>
CallShare::Call Dispatcher::Away(const SessionHandle& h, Run run) {
    return [this, h, run = std::move(run), work = boost::asio::make_work_guard(ioc_)](
               std::optional<CallShare::Ticket> ticket) mutable {
        run(ticket);
        boost::asio::post(h.strand, [this, h] { Resume(h); });
    };
}

template <class Run, class Executor>
void Dispatcher::RunAway(const SessionHandle& h, Executor& where, Run run,
                         CallShare::Ticket ticket) {
    h.session->away_ = true;
    boost::asio::post(where, [away = Away(h, std::move(run)), ticket]() mutable { away(ticket); });
}

template <class Run>
void Dispatcher::RunInShare(const SessionHandle& h, const std::string& address, bool proven,
                            bool may_cut, Run run) {
    // Its turn is kept while it waits for a worker, as for a locking call.
    h.session->away_ = true;
    auto waiting = [&] { return Away(h, std::move(run)); };
    // By reference: what the share keeps is made only when the call must wait.
    const auto entered = share_.Enter(address, proven, may_cut, std::ref(waiting));
    if (entered.watch) WatchShare();
    if (!entered.ticket) return;
    if (entered.ticket->beside()) return RunAway(h, beside_, std::move(run), *entered.ticket);
    h.session->away_ = false;
    run(entered.ticket);
}

template <class Run>
void Dispatcher::RunLocking(const SessionHandle& h, const std::string& address, Run run) {
    // Its turn is kept while it waits in its group's queue, as while it runs.
    h.session->away_ = true;
    const auto since = LockingTurn::Clock::now();
    auto away = Away(h, [this, address, since, run = std::move(run)](
                            std::optional<CallShare::Ticket> turn) mutable {
        // Waited too long in its group's queue: answered busy, it never had the turn.
        if (!turn) return run(std::nullopt);
        // Its turn came, and then a thread of the pool: both within the time a call may
        // wait, or it is answered busy all the same.
        const bool late = LockingTurn::Clock::now() - since >= locking_turn_.wait();
        run(late ? std::nullopt : turn);
        locking_turn_.Leave(address);
    });
    const bool watch = locking_turn_.Enter(
        address,
        [this, away = std::move(away)](bool turn) mutable {
            if (!turn) return away(std::nullopt);
            boost::asio::post(locking_,
                              [away = std::move(away)]() mutable { away(CallShare::Ticket()); });
        },
        since);
    if (watch) WatchTurn();
}

void Dispatcher::Begin(std::vector<CallShare::Started> started) {
    for (auto& s : started) {
        auto next = [call = std::move(s.call), ticket = s.ticket]() mutable { call(ticket); };
        if (s.ticket.beside()) {
            boost::asio::post(beside_, std::move(next));
        } else {
            // Deferred: the reader that let it go runs it once its own handler is done,
            // still warm, rather than waking another.
            boost::asio::defer(ioc_, std::move(next));
        }
    }
}

void Dispatcher::LeaveShare(CallShare::Ticket ticket) { Begin(share_.Leave(ticket)); }

// Every quarter of the longest wait while calls wait: those that waited it get their busy
// answers.
template <class Expire>
void Dispatcher::Watch(boost::asio::steady_timer& timer, Expire expire) {
    boost::asio::post(timer.get_executor(), [this, &timer, expire] {
        timer.expires_after(std::max<CallShare::Clock::duration>(share_.wait() / 4,
                                                                  std::chrono::milliseconds(10)));
        timer.async_wait([this, &timer, expire](boost::system::error_code ec) {
            if (ec) return;
            if (expire()) Watch(timer, expire);
        });
    });
}

// What the going of the busy calls leaves room for starts.
void Dispatcher::WatchShare() {
    Watch(watch_, [this] {
        auto expired = share_.Expire();
        for (auto& busy : expired.busy) busy(std::nullopt);
        Begin(std::move(expired.start));
        return expired.waiting;
    });
}

void Dispatcher::WatchTurn() {
    Watch(watch_turn_, [this] {
        auto expired = locking_turn_.Expire();
        for (auto& busy : expired.busy) busy(false);
        return expired.waiting;
    });
}

void Dispatcher::Busy(const SessionHandle& h, bool is_new, const std::string& client_ip,
                      RestReply& reply) {
    Session& session = *h.session;
    if (session.ended()) {
        reply = SessionExpired();
        return;
    }
    // The session goes on: its next call is its first to run.
    if (is_new) RunSessionHook(hooks_, hooks_.on_connect, session);
    if (hooks_.on_busy) {
        try {
            hooks_.on_busy(client_ip);
        } catch (const std::exception& e) {
            ReportError(e.what());
        }
    }
    const auto wait = std::chrono::ceil<std::chrono::seconds>(share_.wait());
    reply = RestReply{503, ErrorBody(kBusy), session.id()};
    reply.retry_after = std::max<std::chrono::seconds::rep>(wait.count(), 1);
}

void Dispatcher::Resume(const SessionHandle& h) {
    Session& s = *h.session;
    s.away_ = false;
    while (!s.away_ && !s.waiting_.empty()) {
        auto step = std::move(s.waiting_.front());
        s.waiting_.pop_front();
        step();
    }
}

const MethodInfo* Dispatcher::Find(const RestCall& call) const {
    auto cls = classes_.find(call.class_name);
    return cls == classes_.end() ? nullptr : cls->second.Find(call.method);
}

void Dispatcher::EndCall(const SessionHandle& h) {
    if (auto ended = sessions_.EndCall(h.session->id())) PostEnded({std::move(*ended)});
}

void Dispatcher::RunCall(const SessionHandle& h, bool is_new, const RestCall& call,
                         const MethodInfo* method, RestRequest& req, RestReply& reply) {
    Session& session = *h.session;
    if (!session.BeginRun()) {
        // Ended (timed out, evicted, closed) while this call waited for its turn.
        reply = SessionExpired();
        return;
    }
    // Until it ends, a full table does not end the session under it (Session::TryEnd).
    struct Running {
        Session& s;
        ~Running() { s.EndRun(); }
    } running{session};
    reply.session_id = session.id();
    if (is_new) RunSessionHook(hooks_, hooks_.on_connect, session);
    try {
        reply.body = ResultBody(Invoke(session, call, method, req.body));
        reply.status = 200;
    } catch (const NotFoundError& e) {
        reply.status = 404;
        reply.body = ErrorBody(e.what());
    } catch (const std::exception& e) {
        // A call cut short for its time limit is answered busy, not as a failure.
        if (!db::CallDeadline::Cut()) ReportError(e.what(), &session);
        reply.status = 500;
        reply.body = ErrorBody(e.what());
    } catch (...) {
        ReportError("Unknown error", &session);
        reply.status = 500;
        reply.body = ErrorBody("Unknown error");
    }
}

Json Dispatcher::Invoke(Session& session, const RestCall& call, const MethodInfo* method,
                        const std::string& body) {
    if (method == nullptr) {
        if (classes_.find(call.class_name) == classes_.end())
            throw NotFoundError(call.class_name + " class not found in the server class list");
        throw NotFoundError(call.class_name + "." + call.method +
                            " method not found in the server method list");
    }
    auto args = CollectArgs(call.args, body, method->param_count);
    CallContext ctx{session, method->name, method->read_only, {}};
    return method->invoke(ctx, args, hooks_.call_wrapper);
}

}  // namespace vivi::http
