#include "core/db/attachment.h"

#include <algorithm>
#include <utility>

#include "core/db/fb_client.h"
#include "core/db/local_server.h"
#include "core/db/maintenance.h"
#include "core/db/open_failures.h"
#include "core/db/replaced_files.h"
#include "core/db/statement_cache.h"
#include "core/db/statement_use.h"
#include "core/db/transaction.h"
#include "core/text/charset.h"

namespace vivi::db {
namespace {

// Firebird's name of a character set to iconv's; nullptr when bytes pass unchanged.
const char* IconvName(std::string charset) {
    std::transform(charset.begin(), charset.end(), charset.begin(), ::toupper);
    if (charset == "UTF8" || charset == "UNICODE_FSS" || charset == "NONE" || charset == "OCTETS") {
        return nullptr;
    }
    if (charset == "WIN1250") return "WINDOWS-1250";
    if (charset == "WIN1251") return "WINDOWS-1251";
    if (charset == "WIN1252") return "WINDOWS-1252";
    if (charset == "ISO8859_1") return "ISO-8859-1";
    if (charset == "ISO8859_15") return "ISO-8859-15";
    throw DbError("Unsupported connection character set " + charset, 0);
}

void FillCommon(fb::ParamBlock& dpb, const ConnectParams& params, bool embedded) {
    dpb.String(isc_dpb_user_name, params.user);
    dpb.String(isc_dpb_password, params.password);
    dpb.String(isc_dpb_lc_ctype, params.charset);
    dpb.Int(isc_dpb_connect_timeout, fb::kConnectTimeoutSeconds);
    if (embedded && params.page_buffers) dpb.Int(isc_dpb_num_buffers, *params.page_buffers);
}

// A name in the URL form ("inet://host:port/path"), whose server is not told apart as a
// "host:" part.
bool IsUrl(const std::string& database) { return database.find("://") != std::string::npos; }

// The file that the engine opened for `attachment`, in its own word: one request with no
// transaction. nullopt where the engine does not say.
std::optional<FileIdentity> EngineFile(Attachment& attachment) {
    const unsigned char items[] = {fb_info_db_file_id, isc_info_end};
    unsigned char buffer[128] = {};
    try {
        fb::Status status(attachment.connection(), fb::Wait::kEnd);
        attachment.handle()->getInfo(&status, sizeof items, items, sizeof buffer, buffer);
    } catch (const DbError&) {
        return std::nullopt;
    }
    if (buffer[0] != fb_info_db_file_id) return std::nullopt;
    const std::size_t length = buffer[1] | (buffer[2] << 8);
    if (length > sizeof buffer - 3) return std::nullopt;
    return IdentityFromEngine(std::string_view(reinterpret_cast<const char*>(buffer + 3), length));
}

}  // namespace

bool IsPlainPath(const std::string& database) { return database.find(':') == std::string::npos; }

Attachment::Attachment(ConnectParams params, Firebird::IAttachment* handle, std::uint64_t embedded)
    : params_(std::move(params)),
      iconv_name_(IconvName(params_.charset)),
      handle_(handle),
      embedded_(embedded),
      connection_(handle ? std::make_unique<fb::Connection>(
                               handle, embedded == 0,
                               fb::Connection::AnswerWaits{params_.end_wait, params_.work_wait})
                         : nullptr) {}

// A database that could not be opened is not tried again by every caller (OpenFailures).
Attachment Attachment::Attach(const ConnectParams& params) {
    const auto open = [&] {
        const std::optional<std::string> path =
            params.watch_file ? LocalFileOf(params.database) : std::nullopt;
        if (path) ReplacedFiles::Process().BeforeAttach(*path);
        // For an engine that does not say which file it opened, looked at before the attach:
        // a file moved over the path meanwhile makes the attachment look replaced, never the
        // other way round.
        const std::optional<FileIdentity> before = path ? IdentityOf(*path) : std::nullopt;
        Attachment attachment = Open(params, std::nullopt);
        if (path) attachment.Track(*path, before);
        return attachment;
    };
    if (!params.remember_failure) return open();
    return OpenFailures::Process().Attach(params.database, open);
}

Attachment Attachment::Create(const ConnectParams& params, int page_size) {
    Attachment created = Open(params, page_size);
    OpenFailures::Process().Opened(params.database);
    const auto path = params.watch_file ? LocalFileOf(params.database) : std::nullopt;
    if (path) created.Track(*path, IdentityOf(*path));
    return created;
}

void Attachment::Track(const std::string& path, const std::optional<FileIdentity>& before) {
    // The engine hands the file it holds open to every attach by its path, even once the
    // path names another file: only its own word tells which one this attach got.
    std::optional<FileIdentity> identity = EngineFile(*this);
    if (!identity) identity = before;
    if (!identity) return;
    file_ticket_ = ReplacedFiles::Process().Opened(path, *identity);
    file_path_ = path;
    file_ = *identity;
    LocalServer::Process().WatchReplaced();
}

bool Attachment::Replaced() const {
    if (!file_path_) return false;
    if (!db::Replaced(*file_path_, file_)) return ReplacedFiles::Process().Stale(file_ticket_);
    ReplacedFiles::Process().Found(file_ticket_);
    return true;
}

Attachment Attachment::Open(const ConnectParams& params, std::optional<int> create_page_size) {
    IconvName(params.charset);  // fail before touching the database
    const auto open = [&](const std::string& name, std::uint64_t embedded) {
        fb::Status status;
        fb::ParamBlock dpb(status, Firebird::IXpbBuilder::DPB);
        FillCommon(dpb, params, embedded != 0);
        Firebird::IAttachment* handle = nullptr;
        if (create_page_size) {
            dpb.Int(isc_dpb_page_size, *create_page_size);
            dpb.Int(isc_dpb_sql_dialect, fb::kDialect);
            dpb.String(isc_dpb_set_db_charset, params.charset);
            handle =
                fb::Provider()->createDatabase(&status, name.c_str(), dpb.length(), dpb.buffer());
        } else {
            handle =
                fb::Provider()->attachDatabase(&status, name.c_str(), dpb.length(), dpb.buffer());
        }
        return Attachment(params, handle, embedded);
    };
    if (IsPlainPath(params.database)) return LocalServer::Process().Open(params.database, open);
    if (create_page_size || !params.leave_shut_file || IsUrl(params.database)) {
        return open(params.database, 0);
    }
    return LocalServer::Process().OpenNamed(params.database, params.user, params.password, open);
}

// The standing transaction points back at the attachment's old address: what is kept
// is released, and only the (then empty) statement cache moves.
void Attachment::TakeFrom(Attachment& other) {
    other.ReleaseKept();
    params_ = std::move(other.params_);
    iconv_name_ = other.iconv_name_;
    handle_ = std::exchange(other.handle_, nullptr);
    embedded_ = std::exchange(other.embedded_, 0);
    served_ = std::exchange(other.served_, 0);
    file_path_ = std::exchange(other.file_path_, std::nullopt);
    file_ = other.file_;
    file_ticket_ = std::exchange(other.file_ticket_, 0);
    connection_ = std::move(other.connection_);
    statements_ = std::move(other.statements_);
    use_ = std::move(other.use_);
}

Attachment::Attachment(Attachment&& other) noexcept { TakeFrom(other); }

Attachment& Attachment::operator=(Attachment&& other) noexcept {
    if (this != &other) {
        Detach();
        TakeFrom(other);
    }
    return *this;
}

Attachment::~Attachment() { Detach(); }

bool Attachment::Ping() {
    if (!handle_) return false;
    try {
        fb::Status status(connection(), fb::Wait::kEnd);
        handle_->ping(&status);
        return true;
    } catch (const DbError&) {
        return false;
    }
}

bool Attachment::ended() const { return connection_ && connection_->ended(); }

void Attachment::KeepStatements(size_t capacity) {
    if (statements_) statements_->Clear();
    statements_ = std::make_unique<StatementCache>(capacity, connection());
}

void Attachment::TrackUse(std::chrono::milliseconds max_unused) {
    use_ = std::make_unique<StatementUse>(max_unused);
}

void Attachment::NoteUse(const std::string& sql) {
    if (use_) use_->Note(sql);
}

void Attachment::ForgetUse(const std::string& sql) {
    if (use_) use_->Forget(sql);
}

bool Attachment::HoldsUnused() const { return use_ && use_->HoldsUnused(); }

Transaction& Attachment::ReadTransaction() {
    const auto now = std::chrono::steady_clock::now();
    if (read_transaction_ && now - read_transaction_start_ > kReadTransactionLifetime) {
        read_transaction_.reset();  // read only: rolling back loses nothing
    }
    if (!read_transaction_) {
        TransactionParams params;
        params.read_only = true;
        read_transaction_ = std::make_unique<Transaction>(*this, params);
        read_transaction_start_ = now;
    }
    return *read_transaction_;
}

void Attachment::ReleaseKept() {
    if (statements_) statements_->Clear();
    read_transaction_.reset();  // never throws: a lost connection took it already
}

void Attachment::Detach() {
    ReleaseKept();
    if (!handle_) return;
    if (served_ && ended()) {
        try {
            connection_->ThrowIfEnded();
        } catch (const DbError& e) {
            if (IsShutDown(e)) LocalServer::Process().EndedByShutdown(served_, e.what());
        }
    }
    try {
        fb::Status status(connection(), fb::Wait::kEnd);
        handle_->detach(&status);  // releases the handle on success
    } catch (const DbError&) {
        // A lost or ended connection cannot be detached; dropping our reference frees it.
        handle_->release();
    }
    handle_ = nullptr;
    connection_.reset();
    if (const std::uint64_t ticket = std::exchange(embedded_, 0)) {
        LocalServer::Process().EmbeddedClosed(params_.database, ticket);
    }
    if (const std::uint64_t ticket = std::exchange(served_, 0)) {
        LocalServer::Process().ServedClosed(ticket);
    }
    if (const std::uint64_t ticket = std::exchange(file_ticket_, 0)) {
        ReplacedFiles::Process().Closed(ticket);
    }
}

std::string Attachment::ToDb(std::string_view utf8) const {
    return iconv_name_ ? charset::FromUtf8(utf8, iconv_name_) : std::string(utf8);
}

std::string Attachment::FromDb(std::string_view text) const {
    return iconv_name_ ? charset::ToUtf8(text, iconv_name_) : std::string(text);
}

}  // namespace vivi::db
