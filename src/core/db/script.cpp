/*
 * Runs creation scripts. SplitScript cuts the text into statements, and each one is converted to
 * the database's text, executed, and committed in a transaction of its own before the next one
 * begins.
 */
#include "core/db/script.h"

#include <fstream>
#include <sstream>

#include "core/db/attachment.h"
#include "core/db/error.h"
#include "core/db/fb_client.h"
#include "core/db/sql_text.h"
#include "core/db/transaction.h"

namespace vivi::db {

void RunScript(Attachment& attachment, std::string_view script) {
    for (const std::string& statement : SplitScript(script)) {
        const std::string text = attachment.ToDb(statement);
        Transaction transaction(attachment);
        try {
            fb::Status status(attachment.connection());
            attachment.handle()->execute(&status, transaction.handle(),
                                         static_cast<unsigned>(text.size()), text.c_str(),
                                         fb::kDialect, nullptr, nullptr, nullptr, nullptr);
        } catch (const DbError& error) {
            // The statement's text is added to the message while the error code stays the same;
            // this transaction is left without Commit.
            throw DbError(std::string(error.what()) + "\nStatement: " + statement, error.code());
        }
        transaction.Commit();
    }
}

void RunScriptFile(Attachment& attachment, const std::filesystem::path& file) {
    // Binary mode takes the file's bytes as they are, with no line-end translation.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw DbError("Cannot read " + file.string(), 0);
    std::ostringstream text;
    text << in.rdbuf();
    RunScript(attachment, text.str());
}

}  // namespace vivi::db
