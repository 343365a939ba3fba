#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vivi::db {
class Transaction;
}

namespace vivi {

// A stored value that is present but does not hold the type asked for.
class ConfigValueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The product's options kept in a CONFIG table (SECTION, OPTIONNAME, OPTIONVALUE), read
// and written by option paths "Section\Name" (the section is the part before the last
// backslash). Open() reads the whole table once; later reads come from that copy, so the
// settings object's many keys cost one statement. Booleans read "TRUE, YES, Y" as true
// and "FALSE, NO, N" as false; numbers are stored as text. A missing row, or an empty
// value, gives the caller's default. Works in the transaction it is given, which it
// starts when it is not active; belongs to one thread.
class ConfigStorage {
  public:
    ConfigStorage() = default;
    explicit ConfigStorage(db::Transaction* transaction) : transaction_(transaction) {}
    ConfigStorage(const ConfigStorage&) = delete;
    ConfigStorage& operator=(const ConfigStorage&) = delete;

    // nullptr: the database is closed, and every read fails with a DbError.
    void SetTransaction(db::Transaction* transaction);
    db::Transaction& transaction() const;

    // (Re)reads the table. Throws DbError (for instance for a database without CONFIG).
    void Open();
    bool active() const { return active_; }

    std::optional<std::string> Find(std::string_view path);
    std::string ReadString(std::string_view path, std::string_view def);
    // These throw ConfigValueError for a value of another type.
    int ReadInteger(std::string_view path, int def);
    bool ReadBoolean(std::string_view path, bool def);
    double ReadFloat(std::string_view path, double def);
    double ReadDateTime(std::string_view path, double def);

    // Adds or replaces the row, in the storage's transaction (the caller commits).
    void WriteString(std::string_view path, std::string_view value);

    // "OPTIONNAME=OPTIONVALUE" for each row of the section, in the table's order.
    std::vector<std::string> ReadSectionLines(std::string_view section);

  private:
    struct Row {
        std::string section;
        std::string name;
        std::string value;
    };
    void EnsureOpen();

    db::Transaction* transaction_ = nullptr;
    std::vector<Row> rows_;
    bool active_ = false;
};

}  // namespace vivi
