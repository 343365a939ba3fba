#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/http/server.h"
#include "support/https_client.h"
#include "support/temp_dir.h"

namespace vivi::test {

// What the server's hooks saw, in order.
class EventLog {
  public:
    void Add(std::string event);
    std::vector<std::string> Events() const;
    bool Contains(const std::string& event) const;
    // Waits until the event is there (true) or the time is up (false).
    bool WaitFor(const std::string& event,
                 std::chrono::milliseconds limit = std::chrono::seconds(5));

  private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
};

// An HTTPS server on a free port with the test methods published on "TVivizodOvo" and
// hooks that record "connect:<user>:<id>", "disconnect:<id>", "error:<message>",
// "commit:<method>" and "rollback:<method>".
class TestServer {
  public:
    explicit TestServer(std::function<void(http::ServerSettings&)> adjust = nullptr,
                        std::function<void(http::ServerHooks&)> adjust_hooks = nullptr);
    ~TestServer();

    http::HttpsServer& server() { return *server_; }
    EventLog& log() { return log_; }
    std::string Url(const std::string& path) const;  // path after /cloud/service/

    HttpsResponse Get(const std::string& path, const std::string& session = "",
                      const std::string& user = "") const;
    HttpsResponse Call(const std::string& verb, const std::string& path, const std::string& body,
                       const std::string& session = "") const;

  private:
    TempDir dir_;
    EventLog log_;
    std::unique_ptr<http::HttpsServer> server_;
};

// The session id of a reply's Pragma header ("" without one).
std::string SessionOf(const HttpsResponse& r);

// Rendezvous of the parallel-call test methods; reset before each test.
void ResetMeeting();

// The most calls of the test method "Ocupar" (which holds its worker for the milliseconds
// it is given; "AcreditarTras" does the same, then proves its session as a login does)
// under way at once since the last reset.
void ResetBusy();
int MostBusy();

// The lock that the test method "Cerrojo" (published with AddLocking) takes, as a save
// takes the booking lock, after counting itself among the lockers that came in.
std::mutex& TestLock();
void ResetLockers();
// True once n lockers came in within the limit.
bool WaitForLockers(int n, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace vivi::test
