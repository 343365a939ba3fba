#include "core/db/maintenance.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <vector>

#include "core/db/attachment.h"
#include "core/db/fb_client.h"
#include "core/db/query.h"
#include "core/db/transaction.h"

namespace vivi::db {
namespace {

constexpr std::string_view kSelectShutdownMode =
    "SELECT MON$SHUTDOWN_MODE AS MODO FROM MON$DATABASE";

// The header's statistics are a few hundred bytes: more rounds than this mean a server
// that never ends its output.
constexpr int kMaxRounds = 64;

std::uint16_t LittleEndian16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The whole text output of the action started on `service`.
std::string Output(Firebird::IService* service, fb::Status& status) {
    const unsigned char receive[] = {isc_info_svc_to_eof};
    std::vector<unsigned char> buffer(16384);
    std::string text;
    for (int round = 0; round < kMaxRounds; ++round) {
        service->query(&status, 0, nullptr, sizeof receive, receive,
                       static_cast<unsigned>(buffer.size()), buffer.data());
        if (buffer[0] != isc_info_svc_to_eof) break;
        const std::uint16_t length = LittleEndian16(&buffer[1]);
        if (length == 0 || length > buffer.size() - 3) break;
        text.append(reinterpret_cast<const char*>(&buffer[3]), length);
    }
    return text;
}

// gstat's header: "\tAttributes\t\tforce write, single-user maintenance" (multi-user
// maintenance, full shutdown).
bool AttributesSayShutDown(const std::string& header) {
    std::istringstream lines(header);
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 10, "Attributes") != 0) continue;
        return line.find("shutdown") != std::string::npos ||
               line.find("maintenance") != std::string::npos;
    }
    return false;
}

// The header page as the engine holds it (Firebird 3's on-disk structure, ODS 12): its
// type, the version of that structure and the flags whose bits say how it is shut down.
constexpr unsigned char kHeaderPageType = 1;
constexpr std::size_t kOdsVersionAt = 18;
constexpr std::uint16_t kOds12 = 0x800C;  // version 12, Firebird's flag
constexpr std::size_t kFlagsAt = 42;
constexpr std::uint16_t kShutdownBits = 0x1080;
constexpr std::uint16_t kShutdownMulti = 0x0080;
constexpr std::uint16_t kShutdownSingle = 0x1080;
constexpr std::uint16_t kShutdownFull = 0x1000;
// The largest page a database may have, and the item's own bytes around it.
constexpr std::size_t kLargestPage = 32768;
constexpr std::size_t kItemBytes = 4;

// The header page of the database of `attachment`, in one round trip and with no
// transaction; empty where the engine does not give it (a user who may not read raw pages
// is no SYSDBA or owner, which no shutdown lets in anyway).
std::vector<unsigned char> HeaderPage(Attachment& attachment) {
    const unsigned char items[] = {fb_info_page_contents, 4, 0, 0, 0, 0, 0, isc_info_end};
    std::vector<unsigned char> buffer(kLargestPage + kItemBytes);
    try {
        fb::Status status(attachment.connection());
        attachment.handle()->getInfo(&status, sizeof items, items,
                                     static_cast<unsigned>(buffer.size()), buffer.data());
    } catch (const DbError&) {
        return {};  // the query after it tells what is wrong
    }
    if (buffer[0] != fb_info_page_contents) return {};
    const std::uint16_t length = LittleEndian16(&buffer[1]);
    if (length < kFlagsAt + 2 || length > buffer.size() - 3) return {};
    return {buffer.begin() + 3, buffer.begin() + 3 + length};
}

// The mode that the header's flags say; nullopt where the page is not one this reads.
std::optional<int> HeaderShutdownMode(const std::vector<unsigned char>& page) {
    if (page.empty() || page[0] != kHeaderPageType ||
        LittleEndian16(&page[kOdsVersionAt]) != kOds12) {
        return std::nullopt;
    }
    switch (LittleEndian16(&page[kFlagsAt]) & kShutdownBits) {
        case kShutdownMulti:
            return 1;
        case kShutdownSingle:
            return 2;
        case kShutdownFull:
            return 3;
        default:
            return 0;
    }
}

void Detach(Firebird::IService* service) {
    try {
        fb::Status status;
        service->detach(&status);  // releases it on success
    } catch (const DbError&) {
        service->release();
    }
}

}  // namespace

bool IsShutDown(const DbError& error) {
    return error.Has(kShutdown) || error.Has(kShutdownInProgress);
}

int ShutdownMode(Attachment& attachment) {
    // The attachment may be a single-user shutdown's one, which keeps the product out for
    // as long as it is held: the header, one request with no transaction, lets it go far
    // sooner than a monitoring snapshot, which waits for every other attachment to answer.
    // But a forced shutdown writes the header only once the attachments it ended are gone,
    // and lets SYSDBA in before: only the engine's own word (the monitoring tables) tells
    // that an attach let in then is the shutdown's one attachment.
    if (const auto mode = HeaderShutdownMode(HeaderPage(attachment)); mode && *mode != 0) {
        return *mode;
    }
    TransactionParams params;
    params.read_only = true;
    Transaction tr(attachment, params);
    Query q(tr);
    q.Add(kSelectShutdownMode);
    q.Open();
    return q.get<int>("MODO");
}

int ShutdownModeAside(ConnectParams params) {
    params.remember_failure = false;
    params.watch_file = false;
    params.leave_shut_file = false;
    Attachment aside = Attachment::Attach(params);
    return ShutdownMode(aside);
}

Firebird::IService* AttachServiceManager(const std::string& host, const std::string& user,
                                         const std::string& password) {
    fb::Status status;
    fb::ParamBlock spb(status, Firebird::IXpbBuilder::SPB_ATTACH);
    spb.String(isc_spb_user_name, user);
    spb.String(isc_spb_password, password);
    spb.Int(isc_spb_connect_timeout, fb::kConnectTimeoutSeconds);
    const std::string name = host + ":service_mgr";
    return fb::Provider()->attachServiceManager(&status, name.c_str(), spb.length(), spb.buffer());
}

bool HeaderSaysShutDown(const std::string& host, const std::string& user,
                        const std::string& password, const std::string& path) {
    Firebird::IService* service = AttachServiceManager(host, user, password);
    try {
        fb::Status status;
        fb::ParamBlock start(status, Firebird::IXpbBuilder::SPB_START);
        start.Tag(isc_action_svc_db_stats);
        start.String(isc_spb_dbname, path);
        start.Int(isc_spb_options, isc_spb_sts_hdr_pages);
        service->start(&status, start.length(), start.buffer());
        const bool shut = AttributesSayShutDown(Output(service, status));
        Detach(service);
        return shut;
    } catch (...) {
        Detach(service);
        throw;
    }
}

DbError ShutDownError(const std::string& path) {
    return DbError("La base de datos " + path +
                       " está cerrada por mantenimiento; vuelva a intentarlo cuando se abra de "
                       "nuevo",
                   kShutdown);
}

}  // namespace vivi::db
