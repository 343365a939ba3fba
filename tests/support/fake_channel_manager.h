#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "support/loopback_https_server.h"
#include "support/test_cert.h"

namespace vivi::test {

// A channel manager on loopback, speaking XML-RPC over HTTPS with the test certificate.
// It answers acquire_token, fetch_rooms_values, update_avail and release_token from a
// table of availabilities (room id -> day "dd/mm/yyyy" -> rooms), hands out tokens
// "tok-1", "tok-2", ... for the right credentials, and records every request.
class FakeChannelManager {
  public:
    enum class Failure {
        kNone,
        kGarbage,    // a body that is not XML
        kHttpError,  // status 500
        kNotFound,   // status 404
        kFault,      // an XML-RPC fault
        kEmpty,      // a document element without children
        kStatus,     // status 1 and the message "fallo simulado"
        kDrop,       // the connection closes without a reply
        kEmptyBody,  // status 200 and nothing else
        kMaintenance,  // status 200 and a maintenance page (text/html)
        kTruncated,    // the reply cut short halfway
        kWrongType,    // the reply as text/plain
        kInvalidToken,   // status -100 and the message "Invalid token"
        kOddFault,       // an XML-RPC fault in an odd form (members reversed, untyped)
        kNoStatusLine,   // a line of text with no status line, then the close (HTTP/0.9)
        kBareBody,       // the right answer with no status line and no header, then the close
        kHuge,           // 100 MB, streamed, its length announced
        kHugeUnannounced,  // 100 MB, streamed, no length: the close ends it
    };

    struct Update {
        std::string token;
        std::string lcode;
        int room = 0;
        std::string day;
        int avail = 0;
    };

    explicit FakeChannelManager(const TestCert& cert);

    std::string host() const { return server_.host(); }  // "127.0.0.1:PORT"
    std::string Url(std::string_view path) const { return server_.Url(path); }

    void SetCredentials(std::string user, std::string pass, std::string key);
    void SetAvail(int room, const std::string& day, int avail);
    // Every later token answers n calls of fetch_rooms_values and update_avail, and then
    // none: it has expired, and those calls answer "-100 Invalid token" (0: no limit).
    void TokenUses(int n);
    std::optional<int> Avail(int room, const std::string& day) const;
    // Every later call of method answers with the failure (kNone restores it).
    void Fail(const std::string& method, Failure failure);
    // Bytes of huge replies written before the client closed.
    std::size_t BytesStreamed() const { return server_.BytesStreamed(); }
    std::size_t Connections() const { return server_.Connections(); }
    // Every later call of method answers with this body (status 200).
    void Reply(const std::string& method, std::string body);
    // Every later reply waits this long first (a slow channel manager).
    void Delay(std::chrono::milliseconds delay) { delay_ms_ = delay.count(); }
    // While down, every request's connection closes without a reply and the request is
    // neither answered nor recorded, only counted (Lost): nothing reaches the channel manager.
    void Down(bool down) { down_ = down; }
    int Lost() const { return lost_; }

    std::vector<LoopbackRequest> Requests() const;
    std::vector<std::string> Methods() const;  // methodName of each request, in order
    std::vector<Update> Updates() const;
    std::vector<std::string> Released() const;
    int Issued() const;  // tokens handed out
    // The string values of the last request's params, as the server read them.
    std::vector<std::string> LastParams() const;

  private:
    LoopbackResponse Handle(const LoopbackRequest& req);
    // The reply to a call, with mu_ held.
    LoopbackResponse Answer(Failure failure, const std::string& method,
                            const std::vector<std::string>& params, const pugi::xml_document& doc,
                            const std::string& body);
    std::string AcquireToken(const std::vector<std::string>& p);
    std::string FetchRoomsValues(const std::vector<std::string>& p, int room);
    std::string UpdateAvail(const std::vector<std::string>& p, const std::string& body);
    std::string ReleaseToken(const std::vector<std::string>& p);
    bool TokenLive(const std::string& token) const;
    // Counts a call of the token; true once it has expired (it is then no longer live).
    bool Spent(const std::string& token);

    mutable std::mutex mu_;
    std::string user_ = "hotel", pass_ = "secreto", key_ = "clave";
    std::map<int, std::map<std::string, int>> avail_;
    std::map<std::string, Failure> failures_;
    std::map<std::string, std::string> replies_;
    std::vector<LoopbackRequest> requests_;
    std::vector<std::string> methods_;
    std::vector<std::vector<std::string>> params_;
    std::vector<Update> updates_;
    std::vector<std::string> live_tokens_;
    std::vector<std::string> released_;
    int issued_ = 0;
    int token_uses_ = 0;
    std::map<std::string, int> uses_;
    std::atomic<long long> delay_ms_{0};
    std::atomic<bool> down_{false};
    std::atomic<int> lost_{0};
    LoopbackServer server_;  // last: stops before the state it uses goes
};

}  // namespace vivi::test
