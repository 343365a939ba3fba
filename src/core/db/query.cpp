/*
 * Holds SQL text built line by line and turns it, on first need, into engine text with positional
 * markers and a list of upper-cased names, one per position. It prepares that text on the
 * transaction's attachment, reusing a statement from the attachment's StatementCache when one is
 * kept for the same text. Open and Execute bind the values by position, and rows are decoded into
 * row_ through RowReader. Every change of text or attachment unprepares first, and Close always
 * runs before Prepare. A statement goes back to the cache unless a DbError during a run marked it
 * failed; in that case it is freed on the connection.
 */
#include "core/db/query.h"

#include <algorithm>
#include <utility>

#include "core/db/attachment.h"
#include "core/db/fb_client.h"
#include "core/db/row_reader.h"
#include "core/db/sql_text.h"
#include "core/db/statement_cache.h"
#include "core/db/transaction.h"

namespace vivi::db {
namespace {

// Only the two select types open a cursor; every other type, EXECUTE PROCEDURE included, goes
// through execute.
bool ReturnsCursor(unsigned type) {
    return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
}

// isc_dsql_cursor_open_err: "Attempt to reopen an open cursor".
constexpr long kCursorStillOpen = 335544576;

}  // namespace

Query::Query(Transaction& transaction) : transaction_(&transaction) {}

// Unprepare may close a cursor and free or keep the statement; a DbError from it is swallowed so
// the destructor never throws.
Query::~Query() {
    try {
        Unprepare();
    } catch (const DbError&) {
        // The connection is gone; nothing is left to free on the server.
    }
}

// The newline keeps lines apart: "SELECT A" then "FROM T" gives "SELECT A\nFROM T\n", not "SELECT
// AFROM T". The old statement belongs to the old text, so it is unprepared first.
Query& Query::Add(std::string_view line) {
    Unprepare();
    sql_.append(line);
    sql_ += '\n';
    parsed_ = false;
    return *this;
}

void Query::Clear() {
    Unprepare();
    sql_.clear();
    parsed_ = false;
}

// A cursor belongs to its transaction, so it always closes. The statement is kept only when the
// new transaction uses the same attachment, because Unprepare hands it back through prepared_on_.
void Query::SetTransaction(Transaction& transaction) {
    Close();
    if (&transaction.attachment() != &transaction_->attachment()) Unprepare();
    transaction_ = &transaction;
}

// Values of names the new text no longer holds are dropped. For example, a text with :A and :B,
// both set, changed to one with only :A keeps A's value and erases B's.
void Query::Parse() {
    if (parsed_) return;
    NamedSql named = ParseNamedParams(sql_);
    firebird_sql_ = std::move(named.sql);
    param_names_ = std::move(named.names);
    std::erase_if(values_, [this](const auto& entry) {
        return std::find(param_names_.begin(), param_names_.end(), entry.first) ==
               param_names_.end();
    });
    parsed_ = true;
}

// Names are compared upper-cased, so "id" matches ":ID". A found name that was never set gets a
// default entry from operator[].
ParamValue& Query::Param(std::string_view name) {
    Parse();
    std::string key = UpperAscii(name);
    if (std::find(param_names_.begin(), param_names_.end(), key) == param_names_.end()) {
        throw DbError("Parameter " + std::string(name) + " not found", 0);
    }
    return values_[key];
}

Query& Query::SetString(std::string_view name, std::string_view value) {
    ParamValue& param = Param(name);
    param = {ParamValue::Kind::kString, std::string(value)};
    return *this;
}

Query& Query::SetInteger(std::string_view name, int64_t value) {
    Param(name) = {ParamValue::Kind::kInteger, {}, value};
    return *this;
}

Query& Query::SetFloat(std::string_view name, double value) {
    Param(name) = {ParamValue::Kind::kFloat, {}, 0, value};
    return *this;
}

Query& Query::SetDate(std::string_view name, TDateTime value) {
    Param(name) = {ParamValue::Kind::kDate, {}, 0, value};
    return *this;
}

Query& Query::SetDateTime(std::string_view name, TDateTime value) {
    Param(name) = {ParamValue::Kind::kDateTime, {}, 0, value};
    return *this;
}

Query& Query::SetNull(std::string_view name) {
    Param(name) = {};
    return *this;
}

Query& Query::SetInteger(std::string_view name, std::optional<int64_t> value) {
    return value ? SetInteger(name, *value) : SetNull(name);
}

Query& Query::SetFloat(std::string_view name, std::optional<double> value) {
    return value ? SetFloat(name, *value) : SetNull(name);
}

Query& Query::SetDate(std::string_view name, std::optional<TDateTime> value) {
    return value ? SetDate(name, *value) : SetNull(name);
}

// Gives one pointer per position, so a name used twice is bound twice. Unset names point at one
// static default value, which is NULL. The pointers stay valid only while values_ is unchanged.
std::vector<const ParamValue*> Query::BoundValues() const {
    static const ParamValue kNull;
    std::vector<const ParamValue*> values;
    for (const std::string& name : param_names_) {
        auto found = values_.find(name);
        values.push_back(found == values_.end() ? &kNull : &found->second);
    }
    return values;
}

// prepared_on_ records the attachment, so Unprepare returns the statement there even after
// SetTransaction. failed_ starts clear for each statement.
void Query::Prepare() {
    if (statement_) return;
    Parse();
    Attachment& attachment = transaction_->attachment();
    prepared_on_ = &attachment;
    failed_ = false;
    attachment.NoteUse(sql_);
    if (StatementCache* kept = attachment.statements()) {
        if (auto prepared = kept->Take(firebird_sql_)) {
            statement_ = prepared->statement;
            reader_ = std::move(prepared->reader);
            input_ = std::move(prepared->input);
            return;
        }
    }
    if (!attachment.handle()) throw DbError("The database is not attached", 0);
    const std::string text = attachment.ToDb(firebird_sql_);
    fb::Status status(attachment.connection());
    // The text goes through ToDb before preparing. The output metadata is released once the
    // RowReader has been built from it.
    statement_ = attachment.handle()->prepare(
        &status, transaction_->handle(), static_cast<unsigned>(text.size()), text.c_str(),
        fb::kDialect, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Firebird::IMessageMetadata* output = statement_->getOutputMetadata(&status);
    reader_ = std::make_unique<RowReader>(output);
    output->release();
    input_ = std::make_unique<InputLayout>();
}

// The cursor must close before its statement goes. Without a statement, only the reader and the
// input layout are dropped.
void Query::Unprepare() {
    Close();
    if (!statement_) {
        reader_.reset();
        input_.reset();
        return;
    }
    PreparedStatement prepared{std::exchange(statement_, nullptr), std::move(reader_),
                               std::move(input_)};
    prepared_on_->NoteUse(sql_);  // its last use ends now
    StatementCache* kept = prepared_on_->statements();
    if (kept && !failed_) {
        kept->Give(firebird_sql_, std::move(prepared));
        return;
    }
    StatementCache::Free(prepared, prepared_on_->connection());
}

// Marking failed_ keeps a statement the engine refused out of the cache; the error still
// propagates.
template <class Work>
void Query::Run(Work&& work) {
    try {
        work();
    } catch (const DbError&) {
        failed_ = true;
        throw;
    }
}

// A statement that is not a select is accepted here only when Execute left a current row, as
// EXECUTE PROCEDURE or RETURNING does.
void Query::Open() {
    Close();
    Prepare();
    fb::Status status;
    if (!ReturnsCursor(statement_->getType(&status))) {
        Execute();
        if (!active_) throw DbError("The statement returns no rows", 0);
        return;
    }
    try {
        OpenCursor();
    } catch (const DbError& e) {
        // The server still holds this statement's cursor from its last run: the client
        // sends a close along with the next request and reports it done at once, so a
        // close that the server failed (on a connection it was shutting) goes unseen. The
        // fault is the connection's: a statement prepared afresh reports it, or runs. The
        // other statements the attachment kept may be in the same state.
        if (!e.Has(kCursorStillOpen)) throw;
        // Run has already set failed_, so Unprepare frees this statement instead of keeping it.
        // The cache is cleared, and one fresh prepare and open is tried; a second failure
        // propagates.
        try {
            Close();
        } catch (const DbError&) {
            // Released all the same; the statement is not kept.
        }
        Unprepare();
        if (StatementCache* kept = transaction_->attachment().statements()) kept->Clear();
        Prepare();
        OpenCursor();
    }
}

// active_ is set only after the cursor opened. The first Fetch makes Eof correct right after Open.
void Query::OpenCursor() {
    Run([&] {
        fb::Status status(transaction_->attachment().connection());
        InputMessage input(statement_, BoundValues(), *transaction_, *input_);
        cursor_ = statement_->openCursor(&status, transaction_->handle(), input.metadata(),
                                         input.buffer(), reader_->metadata(), 0);
    });
    active_ = true;
    Fetch();  // the client may send the opening along with the first fetch
}

// With no cursor, the row left by Execute is the only row: the first Next ends it and returns
// false.
bool Query::Next() {
    if (!active_) throw DbError("The query is not open", 0);
    if (!cursor_) {
        eof_ = true;  // the single row of EXECUTE PROCEDURE or RETURNING
        return false;
    }
    if (!eof_) Fetch();
    return !eof_;
}

void Query::Fetch() {
    Run([this] {
        fb::Status status(transaction_->attachment().connection());
        if (cursor_->fetchNext(&status, reader_->buffer()) == Firebird::IStatus::RESULT_OK) {
            reader_->Decode(*transaction_, row_);
            eof_ = false;
        } else {
            row_.clear();
            eof_ = true;
        }
    });
}

// The state is reset before the cursor closes, so the query is inactive even when closing throws.
// The cursor is exchanged to null first, so a second Close never closes it twice.
void Query::Close() {
    row_.clear();
    eof_ = true;
    active_ = false;
    if (cursor_) {
        Firebird::IResultSet* cursor = std::exchange(cursor_, nullptr);
        try {
            fb::Status status(transaction_->attachment().connection(), fb::Wait::kEnd);
            cursor->close(&status);  // releases on success
        } catch (const DbError&) {
            cursor->release();
            failed_ = true;
            throw;
        }
    }
}

// A select is redirected to Open and reports 0 rows affected. Whether a row comes back is decided
// by the output metadata having any fields.
uint64_t Query::Execute() {
    Close();
    Prepare();
    fb::Status status(transaction_->attachment().connection());
    if (ReturnsCursor(statement_->getType(&status))) {
        Open();
        return rows_affected_ = 0;
    }
    Run([&] {
        InputMessage input(statement_, BoundValues(), *transaction_, *input_);
        const bool returns_row = reader_->metadata()->getCount(&status) > 0;
        statement_->execute(&status, transaction_->handle(), input.metadata(), input.buffer(),
                            reader_->metadata(), returns_row ? reader_->buffer() : nullptr);
        rows_affected_ = statement_->getAffectedRecords(&status);
        if (returns_row) {
            reader_->Decode(*transaction_, row_);
            active_ = true;
            eof_ = false;
        }
    });
    return rows_affected_;
}

// Looks through the names one by one; they are upper-cased, so the key is upper-cased too.
Field Query::FieldByName(std::string_view name) const {
    if (eof_ || !reader_) throw DbError("No current row to read " + std::string(name), 0);
    const std::string key = UpperAscii(name);
    const auto& names = reader_->names();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == key) return Field(names[i], row_[i]);
    }
    throw DbError("Field " + std::string(name) + " not found", 0);
}

Field Query::FieldByIndex(int index) const {
    if (eof_ || !reader_) throw DbError("No current row to read", 0);
    const auto& names = reader_->names();
    if (index < 0 || static_cast<size_t>(index) >= names.size())
        throw DbError("Field index out of range", 0);
    return Field(names[index], row_[index]);
}

bool Query::HasField(std::string_view name) const {
    if (!reader_) return false;
    const std::string key = UpperAscii(name);
    const auto& names = reader_->names();
    return std::find(names.begin(), names.end(), key) != names.end();
}

// Gives 0 until a statement has been prepared.
int Query::FieldCount() const { return reader_ ? static_cast<int>(reader_->names().size()) : 0; }

}  // namespace vivi::db
