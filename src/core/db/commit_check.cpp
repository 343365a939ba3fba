#include "core/db/commit_check.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/db/attachment.h"
#include "core/db/error.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/log/logger.h"

namespace vivi::db {
namespace {

// Whether the write is stored, asked on an attachment of its own (the one of the commit is
// closed); nullopt with the reason when the database cannot be asked. The transaction reads
// committed rows but waits on a row whose writer is still active (no record version, wait):
// a server that had the commit when the connection broke may still be finishing it, and
// would then either make it durable or roll it back.
std::optional<bool> Stored(const ConnectParams& of, const CommitCheck& check,
                           std::string& reason) {
    // The database's own schedule of tries stands (remember_failure as the writer's): a
    // server found out of reach a moment ago is not asked again at once.
    ConnectParams params = of;
    params.end_wait = kCommitCheckWait;
    params.work_wait = kCommitCheckWait + std::chrono::seconds(5);
    TransactionParams waits;
    waits.record_version = false;
    waits.wait = true;
    waits.lock_timeout_seconds = static_cast<int>(kCommitCheckWait.count());
    try {
        Attachment fresh = Attachment::Attach(params);
        Transaction tx(fresh, waits);
        const bool found = check.stored(tx);
        tx.Rollback();
        return found;
    } catch (const std::exception& e) {
        reason = e.what();
        return std::nullopt;
    }
}

}  // namespace

CommitCheck RowCheck(std::string what, std::string select, std::function<void(Query&)> set) {
    return {std::move(what), [select = std::move(select), set = std::move(set)](Transaction& tx) {
                Query q(tx);
                q.Add(select);
                set(q);
                q.Open();
                return !q.Eof();
            }};
}

void CommitChecked(Transaction& tx, const CommitCheck* check, Logger& log) {
    try {
        tx.Commit();
    } catch (const CommitAnswerLost& lost) {
        std::string reason = "esta escritura no da cómo comprobarlo";
        const std::string what = check ? check->what : std::string("el trabajo de la llamada");
        const std::optional<bool> stored =
            check ? Stored(tx.attachment().params(), *check, reason) : std::nullopt;
        const std::string perdida = "Se perdió la respuesta del servidor al confirmar " + what;
        if (!stored) {
            log.EscribirLog(kError, perdida +
                                        " y no se ha podido comprobar si se guardó: puede "
                                        "haberse guardado. Error: " +
                                        lost.what() + ". Al comprobarlo: " + reason);
            throw;
        }
        log.EscribirLog(kAviso, perdida + "; comprobado en una conexión nueva: " +
                                    (*stored ? "se guardó" : "no se guardó") +
                                    ". Error: " + lost.what());
        if (!*stored) throw;
    }
}

}  // namespace vivi::db
