#include "support/web_fixture.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/db/query.h"
#include "core/db/script.h"
#include "core/db/transaction.h"
#include "core/http/server.h"
#include "core/ini/ini_file.h"
#include "core/ini/service_settings.h"
#include "webres/records/mayor_guardado.h"
#include "core/log/service_logger.h"
#include "core/service/fallos_base_datos.h"
#include "core/service/llamada.h"
#include "core/service/servicios_hotel.h"
#include "core/text/charset.h"
#include "support/fake_channel_manager.h"
#include "support/https_client.h"
#include "support/test_cert.h"
#include "support/test_db.h"

namespace vivi::test {
namespace fs = std::filesystem;

// Created empty by the constructor and filled by Start; pending holds the table between Publish
// and Start.
struct WebFixture::Impl {
    std::unique_ptr<log::ServiceLogger> logger;
    std::unique_ptr<ServiceSettings> settings;
    std::unique_ptr<ServiciosHotel> servicios;
    std::unique_ptr<http::HttpsServer> server;
    http::MethodTable pending;
    bool published = false;
};

namespace {

// The log is a run of 500-byte records; a trailing part shorter than 500 is ignored. Trace: record
// "T, 1, Hola, " loses its trailing spaces to give "T, 1, Hola,", then the text after the second
// ", ", then the final comma, leaving "Hola". A record with fewer than two separators is kept
// whole.
std::vector<std::string> ReadLogMessages(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string all = ss.str();
    std::vector<std::string> out;
    for (size_t pos = 0; pos + 500 <= all.size(); pos += 500) {
        // Only the first 498 bytes of each record are taken as text.
        std::string rec = charset::ToUtf8(std::string_view(all).substr(pos, 498));
        while (!rec.empty() && rec.back() == ' ') rec.pop_back();
        // "yyyy/mm/dd hh:nn:ss, L, message, "
        size_t a = rec.find(", ");
        size_t b = a == std::string::npos ? a : rec.find(", ", a + 2);
        std::string msg = b == std::string::npos ? rec : rec.substr(b + 2);
        if (msg.size() >= 1 && msg.back() == ',') msg.pop_back();
        out.push_back(msg);
    }
    return out;
}

}  // namespace

// The exception text carries status, body and transport error, so a failing test shows the whole
// reply.
const http::Json& WebReply::Result(size_t i) const {
    if (!json.is_object() || !json.contains("result") || json["result"].size() <= i)
        throw std::runtime_error("No result " + std::to_string(i) + " in reply " +
                                 std::to_string(status) + ": " + body + error);
    return json["result"][i];
}

std::vector<std::string> WebReply::Lines(size_t i) const {
    std::vector<std::string> lines;
    // at() throws when a key on the path fields.FSerStringItemList[].fields.FString is missing.
    for (const auto& item : Result(i).at("fields").at("FSerStringItemList"))
        lines.push_back(item.at("fields").at("FString").get<std::string>());
    return lines;
}

// Unreserved characters stay as they are; every other byte becomes %XX in upper-case hex. "a b"
// gives "a%20b", and a UTF-8 "ñ" gives "%C3%B1".
std::string EncodeSegment(std::string_view text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

WebFixture::WebFixture(std::string_view extra_sql) : impl_(std::make_unique<Impl>()) {
    // The folder sits in the fixture's own TempDir, so each fixture starts with no ini or log
    // files.
    data_folder_ = dir_.path() / "Rizuru Vururudorur" / "Vestora";
    fs::create_directories(data_folder_);
    const fs::path schema = fs::path(VIVI_SOURCE_DIR) / "schema";
    // Each fixture gets a copy of one template per process, so the schema scripts do not run per
    // test.
    database_ = MakeDatabase({schema / "hotel.sql", schema / "hotel_sample.sql"});
    // Runs on the copy before the ini names it and before any server exists.
    if (!extra_sql.empty()) Exec(extra_sql);
    SetIni("DB Access", "BD", database_.string());
    // Uses MakeTestCert's default pass phrase, which Start's key_passphrase must match.
    MakeTestCert(data_folder_ / "Cert");
}

WebFixture::~WebFixture() {
    // Stops only a server that Start created.
    if (impl_->server) impl_->server->Stop();
}

void WebFixture::Publish(http::MethodTable table) {
    // A second Publish throws, as does a Publish after Start, because Start moves the stored table
    // into the server.
    if (impl_->published) throw std::logic_error("Publish once, before Start");
    impl_->pending = std::move(table);
    impl_->published = true;
}

void WebFixture::SetIni(std::string_view section, std::string_view key, std::string_view value) {
    TIniFile(data_folder_ / "VivizodOvo.ini").WriteString(section, key, value);
}

void WebFixture::Start() {
    impl_->logger = std::make_unique<log::ServiceLogger>(data_folder_);
    impl_->settings = std::make_unique<ServiceSettings>(data_folder_);
    impl_->servicios = std::make_unique<ServiciosHotel>(
        *impl_->logger, *impl_->settings, servicio_.value_or(TestConnect(database_)), 16);
    http::ServerSettings s;
    // Port 0 lets the system pick a free port; port() reads it back.
    s.port = 0;
    s.cert_file = data_folder_ / "Cert" / "server.crt";
    s.key_file = data_folder_ / "Cert" / "server.key";
    s.key_passphrase = [] { return std::string("vorpel"); };
    s.threads = workers_;
    // As the service takes it: the largest save sent in its path.
    s.max_request_line = webres::kMayorLineaGuardarReserva;
    impl_->server = std::make_unique<http::HttpsServer>(s);
    impl_->server->Publish("TVivizodOvo", std::move(impl_->pending));
    http::ServerHooks hooks;
    auto* logger = impl_->logger.get();
    // Server errors go to the service log, where LogMessages can find them.
    hooks.on_error = [logger](const std::string& m, const http::Session*) {
        logger->EscribirLog(kError, "Error del servidor: " + m);
    };
    // Every published call runs through the wrapper built from the services.
    hooks.call_wrapper = EnvolturaLlamadas(*impl_->servicios);
    impl_->server->SetHooks(std::move(hooks));
    impl_->server->Start();
}

unsigned short WebFixture::port() const {
    // 0 before Start.
    return impl_->server ? impl_->server->port() : 0;
}

std::string WebFixture::Url(std::string_view method, const std::vector<std::string>& args) const {
    std::string url = "https://127.0.0.1:" + std::to_string(port()) +
                      "/cloud/service/TVivizodOvo/" + std::string(method) + "/";
    for (const auto& a : args) url += EncodeSegment(a) + "/";
    return url;
}

WebReply WebFixture::Call(std::string_view method, const std::vector<std::string>& args,
                          std::string_view user) {
    return CallIn(session_, method, args, user);
}

WebReply WebFixture::CallEnCuerpo(std::string_view method, const http::Json& parametros,
                                  std::string_view user) {
    HttpsRequest req;
    req.method = "POST";
    // %22 is an encoded double quote, so the path carries the quoted name; no argument goes in the
    // path.
    req.url = Url("%22" + std::string(method) + "%22", {});
    req.body = http::Json{{"_parameters", parametros}}.dump();
    req.user = std::string(user);
    return Enviar(session_, std::move(req));
}

WebReply WebFixture::CallIn(std::string& session, std::string_view method,
                            const std::vector<std::string>& args, std::string_view user) {
    HttpsRequest req;
    req.url = Url(method, args);
    req.user = std::string(user);
    return Enviar(session, std::move(req));
}

WebReply WebFixture::Enviar(std::string& session, HttpsRequest req) {
    req.local_address = local_address_;
    // With no session, no header is sent and the server opens a new one.
    if (!session.empty()) req.headers.push_back("Pragma: dssession=" + session);
    HttpsResponse res = HttpsCall(req);
    WebReply reply;
    reply.status = res.status;
    reply.body = res.body;
    reply.error = res.error;
    // Parsing without exceptions; a body that is not JSON becomes null, so Result throws its own
    // message.
    reply.json = http::Json::parse(res.body, nullptr, false);
    if (reply.json.is_discarded()) reply.json = nullptr;
    auto it = res.headers.find("pragma");
    if (it != res.headers.end()) {
        const std::string& p = it->second;
        size_t a = p.find("dssession=");
        if (a != std::string::npos) {
            // Skips the 10 characters of "dssession="; the id runs to the next comma or the end,
            // so "dssession=ABC,x" gives "ABC".
            a += 10;
            size_t b = p.find(',', a);
            reply.session = p.substr(a, b == std::string::npos ? std::string::npos : b - a);
            // Writing back to the caller's session makes later calls reuse it.
            session = reply.session;
        }
    }
    return reply;
}

void WebFixture::Conexiones(db::ConnectParams servicio, db::ConnectParams propias) {
    servicio_ = std::move(servicio);
    propias_ = std::move(propias);
}

db::Attachment WebFixture::Attach() const {
    // Uses the propias_ settings from Conexiones when set, otherwise the database file made by the
    // constructor.
    return db::Attachment::Attach(propias_.value_or(TestConnect(database_)));
}

void WebFixture::Exec(std::string_view sql) const {
    auto att = Attach();
    db::RunScript(att, sql);
}

long long WebFixture::Scalar(std::string_view sql) const {
    auto att = Attach();
    db::Transaction tx(att);
    db::Query q(tx);
    q.Add(sql);
    q.Open();
    // A query with no rows gives 0.
    if (q.Eof()) return 0;
    long long v = 0;
    // The first column, whatever its name.
    v = q.FieldByIndex(0).AsInt64();
    return v;
}

std::string WebFixture::Rows(const std::vector<std::string_view>& queries) const {
    auto att = Attach();
    db::Transaction tx(att);
    std::string text;
    for (std::string_view sql : queries) {
        db::Query q(tx);
        q.Add(sql);
        // A query that returns no rows adds nothing; a row (1, NULL) adds "1|<NULL>|" and a
        // newline.
        for (q.Open(); !q.Eof(); q.Next()) {
            for (int i = 0; i < q.FieldCount(); ++i) {
                const db::Field f = q.FieldByIndex(i);
                text += (f.IsNull() ? "<NULL>" : f.AsString()) + "|";
            }
            text += "\n";
        }
    }
    return text;
}

std::mutex& WebFixture::CerrojoReservas() const {
    // The services exist only after Start, so calling earlier throws.
    if (!impl_->servicios) throw std::logic_error("The booking lock exists once started");
    return impl_->servicios->CerrojoReservas();
}

void WebFixture::EsperarEnvios() const {
    // Before Start there is nothing to wait for, so it returns at once.
    if (impl_->servicios) impl_->servicios->Envios().EsperarVacia();
}

void WebFixture::UsarChannelManager(const FakeChannelManager& fake) {
    // The fake's token URL is spliced into the statement text, into CM_CHANNEL.URL.
    Exec("UPDATE CONFIG SET OPTIONVALUE = '1' WHERE OPTIONNAME = 'ChannelManager';"
         "UPDATE CM_CHANNEL SET USR_HOTEL = 'hotel', PASS_HOTEL = 'secreto', "
         "KEY_RIZURU = 'clave', URL = '" +
         fake.Url("/token") + "';");
    SetIni("ChannelManager", "Host", fake.host());
    SetIni("ChannelManager", "VerifyCertificate", "0");
}

long WebFixture::EnviosHechos() const {
    // Waits first so every queued push has written its banner before the log is read.
    EsperarEnvios();
    const auto log = ChannelLogMessages();
    // Counts only messages equal to the banner.
    return std::count(log.begin(), log.end(),
                      "** ALTA O MODIFICACIÓN DE RESERVA PROCEDENTE DE WEB O MOBILE. **");
}

std::vector<std::string> WebFixture::LogMessages() const {
    // The logger is created by Start, so before it there are no messages.
    if (!impl_->logger) return {};
    return ReadLogMessages(impl_->logger->ServiceLogPath());
}

std::vector<std::string> WebFixture::CallLogMessages() const {
    std::vector<std::string> lineas = LogMessages();
    std::erase_if(lineas, [](const std::string& linea) {
        // TextoFallo("") gives the prefix every database-failure line starts with, whatever its
        // detail.
        return linea.starts_with(FallosBaseDatos::TextoFallo(""));
    });
    return lineas;
}

std::vector<std::string> WebFixture::ChannelLogMessages() const {
    if (!impl_->logger) return {};
    return ReadLogMessages(impl_->logger->ChannelLogPath());
}

}  // namespace vivi::test
