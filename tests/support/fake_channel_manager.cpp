/*
 * A loopback HTTPS server plays an XML-RPC channel manager for tests. Handle records each request
 * and parses its method name and each param's first typed value, then asks Answer for a reply.
 * Answer first uses a failure set by Fail for that method, then a canned body from Reply, then the
 * built-in acquire_token, fetch_rooms_values, update_avail and release_token. Those methods share
 * issued tokens and an availability table keyed by room and dd/mm/yyyy day. The recorded state is
 * guarded by mu_, which the test's setters and readers also lock.
 */
#include "support/fake_channel_manager.h"

#include <algorithm>
#include <pugixml.hpp>
#include <thread>

#include "core/time/datetime.h"

namespace vivi::test {
namespace {

// Escapes only &, < and >, which is enough for text inside an element; quotes pass unchanged.
std::string Escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// Every reply is an array whose first value is the status int (0 for Ok, 1 for Error, -100 for an
// expired token) and whose second value comes already wrapped in <value>.
std::string Response(int status, const std::string& second_value) {
    return "<?xml version=\"1.0\"?>\n<methodResponse>\n<params>\n<param>\n<value><array><data>\n"
           "<value><int>" +
           std::to_string(status) + "</int></value>\n" + second_value +
           "</data></array></value>\n</param>\n</params>\n</methodResponse>\n";
}

// With an empty payload, the array holds the status alone, which is how update_avail and
// release_token answer.
std::string Ok(const std::string& payload) { return Response(0, payload); }
std::string Error(std::string_view message) {
    return Response(1, "<value><string>" + Escape(message) + "</string></value>\n");
}

const std::string kTokenExpired =
    Response(-100, "<value><string>Invalid token</string></value>\n");

const char* kFault =
    "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
    "<member><name>faultCode</name><value><int>-32700</int></value></member>"
    "<member><name>faultString</name><value><string>parse error</string></value></member>"
    "</struct></value></fault></methodResponse>";

// The members the other way round, the code as i4, the text with no type, and white space.
const char* kOddFaultBody =
    "<?xml version=\"1.0\"?>\n<methodResponse>\n  <fault>\n    <value><struct>\n"
    "      <member><name>faultString</name><value>Invalid token</value></member>\n"
    "      <member><name>faultCode</name><value><i4>-100</i4></value></member>\n"
    "    </struct></value>\n  </fault>\n</methodResponse>\n";

// pugixml returns "" for a missing node, so chained lookups through absent elements yield empty
// strings instead of failing.
std::string Text(pugi::xml_node n) { return n.text().get(); }

}  // namespace

// The server's handler forwards every request to Handle through this object.
FakeChannelManager::FakeChannelManager(const TestCert& cert)
    : server_([this](const LoopbackRequest& r) { return Handle(r); }, LoopbackTls{cert}) {}

void FakeChannelManager::SetCredentials(std::string user, std::string pass, std::string key) {
    std::lock_guard lock(mu_);
    user_ = std::move(user);
    pass_ = std::move(pass);
    key_ = std::move(key);
}

void FakeChannelManager::SetAvail(int room, const std::string& day, int avail) {
    std::lock_guard lock(mu_);
    avail_[room][day] = avail;
}

std::optional<int> FakeChannelManager::Avail(int room, const std::string& day) const {
    std::lock_guard lock(mu_);
    auto r = avail_.find(room);
    if (r == avail_.end()) return std::nullopt;
    auto d = r->second.find(day);
    if (d == r->second.end()) return std::nullopt;
    return d->second;
}

void FakeChannelManager::Fail(const std::string& method, Failure failure) {
    std::lock_guard lock(mu_);
    failures_[method] = failure;
}

void FakeChannelManager::Reply(const std::string& method, std::string body) {
    std::lock_guard lock(mu_);
    replies_[method] = std::move(body);
}

std::vector<LoopbackRequest> FakeChannelManager::Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

std::vector<std::string> FakeChannelManager::Methods() const {
    std::lock_guard lock(mu_);
    return methods_;
}

std::vector<FakeChannelManager::Update> FakeChannelManager::Updates() const {
    std::lock_guard lock(mu_);
    return updates_;
}

std::vector<std::string> FakeChannelManager::Released() const {
    std::lock_guard lock(mu_);
    return released_;
}

int FakeChannelManager::Issued() const {
    std::lock_guard lock(mu_);
    return issued_;
}

std::vector<std::string> FakeChannelManager::LastParams() const {
    std::lock_guard lock(mu_);
    return params_.empty() ? std::vector<std::string>{} : params_.back();
}

// n is how many calls a token serves before it expires; 0 turns expiry off.
void FakeChannelManager::TokenUses(int n) {
    std::lock_guard lock(mu_);
    token_uses_ = n;
}

// Counts one use of the token and reports true once that count passes token_uses_, dropping the
// token from the live list. With token_uses_ = 2, the third call is spent, and so is every later
// one, since uses_ keeps the token. A token never issued and never counted is not spent; it fails
// later as invalid. Callers hold mu_.
bool FakeChannelManager::Spent(const std::string& token) {
    if (token_uses_ == 0 || (!uses_.contains(token) && !TokenLive(token))) return false;
    if (++uses_[token] <= token_uses_) return false;
    live_tokens_.erase(std::remove(live_tokens_.begin(), live_tokens_.end(), token),
                       live_tokens_.end());
    return true;
}

bool FakeChannelManager::TokenLive(const std::string& token) const {
    return std::find(live_tokens_.begin(), live_tokens_.end(), token) != live_tokens_.end();
}

LoopbackResponse FakeChannelManager::Handle(const LoopbackRequest& req) {
    // The delay is slept before mu_ is taken, so the test thread's setters and readers are not
    // held up meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_.load()));
    // While down, a request is only counted in lost_, is not recorded, and its connection is
    // dropped with no reply.
    if (down_) {
        ++lost_;
        LoopbackResponse drop;
        drop.drop_connection = true;
        return drop;
    }
    std::lock_guard lock(mu_);
    requests_.push_back(req);
    pugi::xml_document doc;
    std::string method;
    std::vector<std::string> params;
    // A body that does not parse leaves method and params empty. They are still recorded, and
    // unless Fail or Reply names the empty method, the call ends in the fault reply.
    if (doc.load_string(req.body.c_str())) {
        pugi::xml_node call = doc.child("methodCall");
        method = Text(call.child("methodName"));
        for (pugi::xml_node p : call.child("params").children("param")) {
            // Only the text of each param's first child is kept: scalars give their text, while an
            // array or struct gives "". The array-based methods therefore read doc or body again.
            params.push_back(Text(p.child("value").first_child()));
        }
    }
    methods_.push_back(method);
    params_.push_back(params);

    // The count comes before the subscript, so no entry is created for a method that was never set
    // to fail.
    const Failure failure = failures_.count(method) ? failures_[method] : Failure::kNone;
    LoopbackResponse reply = Answer(failure, method, params, doc, req.body);
    // These three failures alter a normal answer after it is built: half the body is cut off, the
    // content type is wrong, or the reply is marked raw.
    switch (failure) {
        case Failure::kTruncated:
            reply.body.resize(reply.body.size() / 2);
            break;
        case Failure::kWrongType:
            reply.content_type = "text/plain";
            break;
        case Failure::kBareBody:
            reply.raw = true;
            break;
        default:
            break;
    }
    return reply;
}

LoopbackResponse FakeChannelManager::Answer(Failure failure, const std::string& method,
                                            const std::vector<std::string>& params,
                                            const pugi::xml_document& doc,
                                            const std::string& body) {
    // Failures that only alter the normal answer fall through to it; every other failure replaces
    // the answer whole.
    switch (failure) {
        case Failure::kNone:
        case Failure::kTruncated:
        case Failure::kWrongType:
        case Failure::kBareBody:
            break;
        case Failure::kInvalidToken:
            return {200, "text/xml",
                    Response(-100, "<value><string>Invalid token</string></value>\n")};
        case Failure::kOddFault:
            return {200, "text/xml", kOddFaultBody};
        case Failure::kNoStatusLine: {
            LoopbackResponse text{200, "", "Bad request, go away\n"};
            text.raw = true;
            return text;
        }
        case Failure::kHuge:
        case Failure::kHugeUnannounced: {
            constexpr std::size_t kPiece = 64 * 1024;
            LoopbackResponse huge{200, "text/xml", std::string(kPiece, ' ')};
            // 100 * 1024 * 1024 / 65536 = 1600 repeats of a 64 KiB piece of spaces; only kHuge
            // announces its length.
            huge.repeat = 100 * 1024 * 1024 / kPiece;
            huge.announce_length = failure == Failure::kHuge;
            return huge;
        }
        case Failure::kEmptyBody:
            return {200, "text/xml", ""};
        case Failure::kMaintenance:
            return {200, "text/html",
                    "<!DOCTYPE html><html><body><h1>En mantenimiento</h1></body></html>"};
        case Failure::kGarbage:
            return {200, "text/html", "esto no es XML <<"};
        case Failure::kHttpError:
            return {500, "text/plain", "Internal Server Error"};
        case Failure::kNotFound:
            return {404, "text/plain", "Not Found"};
        case Failure::kFault:
            return {200, "text/xml", kFault};
        case Failure::kEmpty:
            return {200, "text/xml", "<?xml version=\"1.0\"?><methodResponse/>"};
        case Failure::kStatus:
            return {200, "text/xml", Error("fallo simulado")};
        case Failure::kDrop: {
            LoopbackResponse drop;
            drop.drop_connection = true;
            return drop;
        }
    }
    // A canned reply set through Reply takes precedence over the built-in method of the same name.
    if (auto it = replies_.find(method); it != replies_.end()) return {200, "text/xml", it->second};

    if (method == "acquire_token") return {200, "text/xml", AcquireToken(params)};
    if (method == "fetch_rooms_values") {
        // The room is the first int in the array of the first param that holds an array; when
        // there is no such array, as_int gives 0.
        pugi::xml_node rooms =
            doc.child("methodCall").child("params").find_child([](pugi::xml_node p) {
                return p.child("value").child("array");
            });
        int room = rooms.child("value")
                       .child("array")
                       .child("data")
                       .child("value")
                       .child("int")
                       .text()
                       .as_int();
        return {200, "text/xml", FetchRoomsValues(params, room)};
    }
    if (method == "update_avail") return {200, "text/xml", UpdateAvail(params, body)};
    if (method == "release_token") return {200, "text/xml", ReleaseToken(params)};
    return {200, "text/xml", kFault};
}

std::string FakeChannelManager::AcquireToken(const std::vector<std::string>& p) {
    // Needs exactly three params equal to the credentials from SetCredentials. Each success issues
    // a new numbered token (tok-1, then tok-2) and keeps it live.
    if (p.size() != 3 || p[0] != user_ || p[1] != pass_ || p[2] != key_) {
        return Error("Credenciales no válidas");
    }
    std::string token = "tok-" + std::to_string(++issued_);
    live_tokens_.push_back(token);
    return Ok("<value><string>" + token + "</string></value>\n");
}

std::string FakeChannelManager::FetchRoomsValues(const std::vector<std::string>& p, int room) {
    // Spent runs before the param count is checked, so an expired token answers -100 even for a
    // malformed call. Otherwise the call needs five params with a live token first, and p[2] and
    // p[3] as the first and last dates.
    if (!p.empty() && Spent(p[0])) return kTokenExpired;
    if (p.size() != 5 || !TokenLive(p[0])) return Error("Token no válido");
    auto from = TryStrToDate(p[2]);
    auto to = TryStrToDate(p[3]);
    if (!from || !to) return Error("Fecha no válida");
    auto r = avail_.find(room);
    // A room never set answers an empty struct. A set room gets one entry per day, last day
    // included, with 0 for days not set; a three-day range gives three entries.
    if (r == avail_.end()) return Ok("<value><struct></struct></value>\n");
    std::string days;
    for (TDateTime d = *from; d <= *to; d += 1) {
        auto it = r->second.find(FormatDateTime("dd/mm/yyyy", d));
        int avail = it == r->second.end() ? 0 : it->second;
        days +=
            "<value><struct><member><name>min_stay</name><value><int>1</int></value></member>"
            "<member><name>avail</name><value><int>" +
            std::to_string(avail) + "</int></value></member></struct></value>\n";
    }
    return Ok("<value><struct><member><name>" + std::to_string(room) +
              "</name><value><array><data>\n" + days +
              "</data></array></value></member></struct></value>\n");
}

std::string FakeChannelManager::UpdateAvail(const std::vector<std::string>& p,
                                            const std::string& body) {
    // Needs four params: the token, p[1], which each update records, and p[2] as the first day.
    // The rooms come from parsing the whole body again.
    if (!p.empty() && Spent(p[0])) return kTokenExpired;
    if (p.size() != 4 || !TokenLive(p[0])) return Error("Token no válido");
    auto from = TryStrToDate(p[2]);
    if (!from) return Error("Fecha no válida");
    pugi::xml_document doc;
    doc.load_string(body.c_str());
    pugi::xml_node rooms = doc.child("methodCall").child("params").find_child([](pugi::xml_node n) {
        return n.child("value").child("array");
    });
    for (pugi::xml_node v : rooms.child("value").child("array").child("data").children("value")) {
        // A room struct without an id updates room 0, and one without days updates nothing.
        int room = 0;
        pugi::xml_node days;
        for (pugi::xml_node m : v.child("struct").children("member")) {
            if (Text(m.child("name")) == "id") room = m.child("value").text().as_int();
            if (Text(m.child("name")) == "days")
                days = m.child("value").child("array").child("data");
        }
        // Days count from the first day, one per value in order, and every avail member is stored
        // and logged. Avail values [5, 3] from day D set D to 5 and D+1 to 3.
        TDateTime d = *from;
        for (pugi::xml_node day : days.children("value")) {
            for (pugi::xml_node m : day.child("struct").children("member")) {
                if (Text(m.child("name")) != "avail") continue;
                int avail = m.child("value").child("int").text().as_int();
                std::string text = FormatDateTime("dd/mm/yyyy", d);
                avail_[room][text] = avail;
                updates_.push_back({p[0], p[1], room, text, avail});
            }
            d += 1;
        }
    }
    return Ok("");
}

std::string FakeChannelManager::ReleaseToken(const std::vector<std::string>& p) {
    // A released token leaves the live list, so later calls with it fail as invalid, and releasing
    // it a second time fails.
    if (p.size() != 1 || !TokenLive(p[0])) return Error("Token no válido");
    live_tokens_.erase(std::find(live_tokens_.begin(), live_tokens_.end(), p[0]));
    released_.push_back(p[0]);
    return Ok("");
}

}  // namespace vivi::test
