#include "core/http/dispatcher.h"

#include <malloc.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <stdexcept>

#include "core/http/headers.h"
#include "core/http/reply.h"

namespace vivi::http {
namespace {

constexpr std::string_view kSessionExpired = "Session has expired";
constexpr std::string_view kUnauthorized = "Unauthorized";
constexpr std::string_view kTooManyNewSessions = "Too many new sessions from this address";
constexpr std::string_view kTooManySessions = "Too many sessions";

// A body this large was parsed into many small blocks. Once they are free, the allocator
// keeps them in the arena of the worker that parsed them; handed back, the process returns
// to its size after a burst of such requests. Smaller bodies are not worth the walk.
constexpr std::size_t kLargeBody = 64 * 1024;

// A class or method that is not published: answered 404.
class NotFoundError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace

Dispatcher::Dispatcher(const ClassTable& classes, SessionManager& sessions,
                       const ServerHooks& hooks, boost::asio::io_context& ioc)
    : classes_(classes), sessions_(sessions), hooks_(hooks), ioc_(ioc) {}

void Dispatcher::ReportError(const std::string& message) {
    if (!hooks_.on_error) return;
    try {
        hooks_.on_error(message);
    } catch (...) {
        // The error hook logs; a failure there has nowhere left to go.
    }
}

void Dispatcher::EndNow(Session& session) {
    if (!hooks_.on_disconnect) return;
    try {
        hooks_.on_disconnect(session);
    } catch (const std::exception& e) {
        ReportError(e.what());
    }
}

void Dispatcher::PostEnded(std::vector<SessionHandle> ended) {
    for (auto& h : ended) {
        boost::asio::post(h.strand, [this, s = h.session] { EndNow(*s); });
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
    if (why == SessionRefusal::kTooManyNew)
        return RestReply{429, ErrorBody(kTooManyNewSessions), ""};
    return RestReply{503, ErrorBody(kTooManySessions), ""};
}

void Dispatcher::Handle(RestRequest req, std::function<void(RestReply)> done) {
    auto call = ParseRestTarget(req.verb, req.target);
    if (!call) {
        done(RestReply{404, ErrorBody("Resource not found: " + req.target), ""});
        return;
    }
    const Admission admission = Admit(req, *call);
    if (admission == Admission::kRefused) {
        RestReply refused{401, ErrorBody(std::string(kUnauthorized)), ""};
        refused.www_authenticate = "Basic realm=\"" + hooks_.realm + "\"";
        done(std::move(refused));
        return;
    }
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
            done(RestReply{403, SessionExpiredBody(kSessionExpired), ""});
            return;
        }
        handle = std::move(found.live);
    }
    // Dispatched, not posted: when the session runs no other call, this worker runs the
    // call at once instead of handing it to another thread (a wake-up and a cache-cold
    // start for every request). The strand still keeps one session's calls in turn.
    boost::asio::dispatch(handle->strand, [this, handle = *handle, is_new, call = std::move(*call),
                                           req = std::move(req), done = std::move(done)]() mutable {
        RestReply reply;
        RunCall(handle, is_new, call, req, reply);
        sessions_.EndCall(handle.session->id());
        const bool large = req.body.size() >= kLargeBody;
        std::string().swap(req.body);
        done(std::move(reply));
        if (large) malloc_trim(0);
    });
}

void Dispatcher::RunCall(const SessionHandle& h, bool is_new, const RestCall& call,
                         RestRequest& req, RestReply& reply) {
    Session& session = *h.session;
    if (session.ended()) {
        // Ended (timed out, evicted, closed) while this call waited for its turn.
        reply = RestReply{403, SessionExpiredBody(kSessionExpired), ""};
        return;
    }
    reply.session_id = session.id();
    if (is_new && hooks_.on_connect) {
        try {
            hooks_.on_connect(session);
        } catch (const std::exception& e) {
            ReportError(e.what());
        }
    }
    try {
        reply.body = ResultBody(Invoke(session, call, req.body));
        reply.status = 200;
    } catch (const NotFoundError& e) {
        reply.status = 404;
        reply.body = ErrorBody(e.what());
    } catch (const std::exception& e) {
        ReportError(e.what());
        reply.status = 500;
        reply.body = ErrorBody(e.what());
    } catch (...) {
        ReportError("Unknown error");
        reply.status = 500;
        reply.body = ErrorBody("Unknown error");
    }
}

Json Dispatcher::Invoke(Session& session, const RestCall& call, const std::string& body) {
    auto cls = classes_.find(call.class_name);
    if (cls == classes_.end())
        throw NotFoundError(call.class_name + " class not found in the server class list");
    const MethodInfo* method = cls->second.Find(call.method);
    if (method == nullptr)
        throw NotFoundError(call.class_name + "." + call.method +
                            " method not found in the server method list");
    auto args = CollectArgs(call.args, body, method->param_count);
    CallContext ctx{session, method->name, method->read_only, {}};
    return method->invoke(ctx, args, hooks_.call_wrapper);
}

}  // namespace vivi::http
