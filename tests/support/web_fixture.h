#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/attachment.h"
#include "core/http/method_table.h"
#include "core/http/values.h"
#include "support/https_client.h"
#include "support/temp_dir.h"

namespace vivi::test {

struct WebReply {
    long status = 0;
    http::Json json;       // the parsed body (null when it is not JSON)
    std::string body;
    std::string session;   // the dssession id of the reply's Pragma header
    std::string error;     // transport error, when no reply came

    // result[i] of a normal reply (throws when there is none).
    const http::Json& Result(size_t i = 0) const;
    // The lines of a returned string list (result[i]).
    std::vector<std::string> Lines(size_t i = 0) const;
};

// What a web-booking method meets in the running service, in the test process: a hotel
// database built from the schema and the sample rows (plus extra statements of the test),
// a data folder with VivizodOvo.ini naming it, the service log, the per-call services and
// the HTTPS server on a free loopback port serving the published methods as TVivizodOvo.
class FakeChannelManager;

class WebFixture {
public:
    // extra_sql: statements (ended by ";") run on the hotel database after the sample rows.
    explicit WebFixture(std::string_view extra_sql = {});
    ~WebFixture();
    WebFixture(const WebFixture&) = delete;
    WebFixture& operator=(const WebFixture&) = delete;

    // Before Start: what the server publishes, and VivizodOvo.ini keys (also allowed later:
    // most keys are read at every use).
    void Publish(http::MethodTable table);
    void SetIni(std::string_view section, std::string_view key, std::string_view value);
    // Before Start: the hotel database as the service reaches it and as the fixture's own
    // helpers (Attach, Exec, Scalar, Rows) do, in place of the file it made: a copy of that
    // file on a server of the test's own, say, that the service reaches through a relay.
    void Conexiones(db::ConnectParams servicio, db::ConnectParams propias);
    // Before Start: the server's workers (4 unless set; the service has 8).
    void Workers(std::size_t n) { workers_ = n; }
    void Start();

    // Calls TVivizodOvo/METHOD/ with the arguments as percent-encoded path segments, in the
    // fixture's current session (the first call opens it). user: HTTP Basic user.
    WebReply Call(std::string_view method, const std::vector<std::string>& args = {},
                  std::string_view user = "web");
    // Same, in a session of the caller's own ("" opens a new one and stores its id there).
    WebReply CallIn(std::string& session, std::string_view method,
                    const std::vector<std::string>& args = {}, std::string_view user = "web");
    // The call as a POST of the quoted method name whose body carries every argument
    // ({"_parameters":[...]}), as clients send a record too long for a request's head; in
    // the fixture's current session.
    WebReply CallEnCuerpo(std::string_view method, const http::Json& parametros,
                          std::string_view user = "web");
    // Forgets the current session, so the next Call opens a new one.
    void NewSession() { session_.clear(); }
    // Later calls come from this loopback address (127.0.0.2 stands for another client);
    // "" gives the system's choice again.
    void CallFrom(std::string address) { local_address_ = std::move(address); }

    // A direct attachment to the hotel database, for setting up and checking rows.
    db::Attachment Attach() const;
    // Runs statements (ended by ";") on the hotel database, each committed.
    void Exec(std::string_view sql) const;
    // The integer of the first column of the first row of a query (0 when no row).
    long long Scalar(std::string_view sql) const;
    // Every row of the queries, in one transaction: each field followed by "|" (NULL as
    // <NULL>), a line per row. Equal before and after a call when it wrote nothing there.
    std::string Rows(const std::vector<std::string_view>& queries) const;

    // The service's booking lock (after Start), for a test that holds the saves up.
    std::mutex& CerrojoReservas() const;

    // Waits until the work the calls left behind (the channel-manager pushes of saves)
    // has run.
    void EsperarEnvios() const;

    // Has the hotel work with the fake channel manager: the option on, its account and
    // token URL in CM_CHANNEL, its host in VivizodOvo.ini, the certificate unchecked.
    void UsarChannelManager(const FakeChannelManager& fake);
    // The pushes made once those queued have run: each writes its banner to the channel
    // log once.
    long EnviosHechos() const;

    // The messages of the service log (the text after "time, level, "), in order.
    std::vector<std::string> LogMessages() const;
    std::vector<std::string> ChannelLogMessages() const;
    // The same without the lines that say a failure of the database itself (a file that
    // cannot be opened, a full disk): those come after the call's own lines.
    std::vector<std::string> CallLogMessages() const;

    const std::filesystem::path& data_folder() const { return data_folder_; }
    const std::filesystem::path& database() const { return database_; }
    unsigned short port() const;
    std::string Url(std::string_view method, const std::vector<std::string>& args) const;

    struct Impl;

private:
    // Sends the request in `session` and reads the reply (and the session it names).
    WebReply Enviar(std::string& session, HttpsRequest req);

    TempDir dir_;
    std::filesystem::path data_folder_;
    std::filesystem::path database_;
    std::string session_;
    std::string local_address_;
    std::size_t workers_ = 4;
    std::optional<db::ConnectParams> servicio_;
    std::optional<db::ConnectParams> propias_;
    std::unique_ptr<Impl> impl_;
};

// Percent-encodes one path segment as the booking engine's client does.
std::string EncodeSegment(std::string_view text);

}  // namespace vivi::test
