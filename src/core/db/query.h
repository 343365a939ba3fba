#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/field.h"
#include "core/db/param_value.h"
#include "core/time/datetime.h"

namespace Firebird {
class IStatement;
class IResultSet;
}  // namespace Firebird

namespace vivi::db {

class Attachment;
class RowReader;
class Transaction;

// A statement and its rows, in the manner of the product's platform: the SQL text is
// added line by line, values are bound by name (":NAME" in the text, case-insensitive,
// a name may appear several times), Open places the query on its first row, Next moves
// on, Eof tells that no row is current. The statement stays prepared while its text
// does not change, and goes back to its attachment's kept statements (when it keeps any)
// for the next query with the same text, unless running it failed: a statement the
// engine refused may be one whose tables changed since it was prepared. Runs in the
// transaction it is given; not for two threads at once.
class Query {
  public:
    explicit Query(Transaction& transaction);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // SQL text. Changing it closes the query; values of names that remain are kept.
    Query& Add(std::string_view line);
    void Clear();
    const std::string& sql() const { return sql_; }
    void SetTransaction(Transaction& transaction);

    // Parameters (unset ones are NULL). A name the text does not hold throws DbError.
    Query& SetString(std::string_view name, std::string_view value);
    Query& SetInteger(std::string_view name, int64_t value);
    Query& SetFloat(std::string_view name, double value);
    Query& SetDate(std::string_view name, TDateTime value);  // the date part only
    Query& SetDateTime(std::string_view name, TDateTime value);
    Query& SetNull(std::string_view name);
    // The same, NULL when the value is empty.
    Query& SetInteger(std::string_view name, std::optional<int64_t> value);
    Query& SetFloat(std::string_view name, std::optional<double> value);
    Query& SetDate(std::string_view name, std::optional<TDateTime> value);

    void Open();
    bool Next();  // false once past the last row
    bool Eof() const { return eof_; }
    void Close();
    bool active() const { return active_; }

    // Runs a statement that returns no rows (or one row, as EXECUTE PROCEDURE and
    // RETURNING do: it is then the current row). Gives the rows affected.
    uint64_t Execute();
    uint64_t RowsAffected() const { return rows_affected_; }

    // Fields of the current row by name (case-insensitive); valid until the next move.
    Field FieldByName(std::string_view name) const;
    template <typename T>
    T get(std::string_view name) const {
        return FieldByName(name).get<T>();
    }
    Field FieldByIndex(int index) const;  // 0-based position in the select list
    int FieldCount() const;
    bool HasField(std::string_view name) const;

  private:
    void Parse();
    void Prepare();
    void Unprepare();
    // Runs work on the prepared statement; a DbError on the way marks it failed.
    template <class Work>
    void Run(Work&& work);
    // Opens the prepared statement's cursor on its first row.
    void OpenCursor();
    ParamValue& Param(std::string_view name);
    void Fetch();
    std::vector<const ParamValue*> BoundValues() const;

    Transaction* transaction_;
    std::string sql_;
    std::vector<std::string> param_names_;  // per position, upper-cased
    std::string firebird_sql_;
    std::map<std::string, ParamValue, std::less<>> values_;
    bool parsed_ = false;

    Attachment* prepared_on_ = nullptr;
    Firebird::IStatement* statement_ = nullptr;
    bool failed_ = false;  // running it failed: it is not kept
    Firebird::IResultSet* cursor_ = nullptr;
    std::unique_ptr<RowReader> reader_;
    std::unique_ptr<InputLayout> input_;
    std::vector<FieldValue> row_;
    bool active_ = false;
    bool eof_ = true;
    uint64_t rows_affected_ = 0;
};

}  // namespace vivi::db
