/*
 * Keeps configuration options in the database's CONFIG table, keyed by section and name, behind a
 * cache of every row that is loaded on first use. Reads look the option up in the cache and parse
 * its text into a typed value: a missing or blank option gives the default, and an unreadable one
 * throws ConfigValueError. Writes upsert the row through the current transaction and then update
 * the cache. SetTransaction must be called first; it drops the cache, so the next read loads the
 * table again.
 */
#include "core/config/config_storage.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "core/db/error.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/time/datetime.h"

namespace vivi {
namespace {

constexpr std::string_view kSelectConfig = "SELECT SECTION, OPTIONNAME, OPTIONVALUE FROM CONFIG";
// UPDATE OR INSERT with MATCHING replaces the value of an existing section and name pair or adds
// the pair, so a write never duplicates an option.
constexpr std::string_view kUpsertConfig =
    "UPDATE OR INSERT INTO CONFIG (SECTION, OPTIONNAME, OPTIONVALUE) "
    "VALUES (:SECTION, :OPTIONNAME, :OPTIONVALUE) MATCHING (SECTION, OPTIONNAME)";

struct OptionPath {
    std::string section;
    std::string name;
};

OptionPath SplitPath(std::string_view path) {
    // The last backslash separates section from name: A\B\Key gives section A\B and name Key; a
    // path without a backslash has an empty section.
    const size_t slash = path.rfind('\\');
    if (slash == std::string_view::npos) return {"", std::string(path)};
    return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

std::string Trimmed(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return std::string(text.substr(b, e - b));
}

std::optional<long long> ParseInteger(std::string_view text) {
    const std::string t = Trimmed(text);
    long long value = 0;
    const char* first = t.data();
    // from_chars takes no leading plus, so it is skipped here; " +42 " reads as 42, while "4 2"
    // fails because the parse must reach the end.
    if (!t.empty() && t[0] == '+') ++first;
    auto [end, ec] = std::from_chars(first, t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

std::optional<double> ParseFloat(std::string_view text) {
    std::string t = Trimmed(text);
    // A decimal comma is read as a point, so "1,5" gives 1.5, while "1.000,5" fails because the
    // parse stops at the second point.
    std::replace(t.begin(), t.end(), ',', '.');
    double value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

[[noreturn]] void Unreadable(std::string_view path, std::string_view value, const char* type) {
    throw ConfigValueError("'" + std::string(value) + "' is not a valid " + type + " value (" +
                           std::string(path) + ")");
}

}  // namespace

void ConfigStorage::SetTransaction(db::Transaction* transaction) {
    transaction_ = transaction;
    rows_.clear();
    active_ = false;
}

db::Transaction& ConfigStorage::transaction() const {
    if (!transaction_) throw db::DbError("Database not open", 0);
    return *transaction_;
}

void ConfigStorage::Open() {
    db::Transaction& tr = transaction();
    tr.Start();
    db::Query query(tr);
    query.Add(kSelectConfig);
    query.Open();
    std::vector<Row> rows;
    for (; !query.Eof(); query.Next()) {
        rows.push_back({query.get<std::string>("SECTION"), query.get<std::string>("OPTIONNAME"),
                        query.get<std::string>("OPTIONVALUE")});
    }
    // The rows are gathered in a local vector first, so a query that throws leaves the previous
    // cache and active_ as they were.
    rows_ = std::move(rows);
    active_ = true;
}

void ConfigStorage::EnsureOpen() {
    if (!active_) Open();
}

std::optional<std::string> ConfigStorage::Find(std::string_view path) {
    EnsureOpen();
    const OptionPath p = SplitPath(path);
    for (const Row& row : rows_) {
        if (row.section == p.section && row.name == p.name) return row.value;
    }
    return std::nullopt;
}

std::string ConfigStorage::ReadString(std::string_view path, std::string_view def) {
    std::optional<std::string> value = Find(path);
    return value ? *value : std::string(def);
}

int ConfigStorage::ReadInteger(std::string_view path, int def) {
    std::optional<std::string> value = Find(path);
    if (!value || Trimmed(*value).empty()) return def;
    std::optional<long long> n = ParseInteger(*value);
    // A value outside the 32-bit range is unreadable rather than wrapped: "3000000000" throws.
    if (!n || *n < INT32_MIN || *n > INT32_MAX) Unreadable(path, *value, "integer");
    return static_cast<int>(*n);
}

bool ConfigStorage::ReadBoolean(std::string_view path, bool def) {
    std::optional<std::string> value = Find(path);
    if (!value || Trimmed(*value).empty()) return def;
    std::string upper = Trimmed(*value);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper == "TRUE" || upper == "YES" || upper == "Y") return true;
    if (upper == "FALSE" || upper == "NO" || upper == "N") return false;
    // Any other integer counts too, nonzero as true: "-1" is true and "0" is false.
    if (std::optional<long long> n = ParseInteger(upper)) return *n != 0;
    Unreadable(path, *value, "boolean");
}

double ConfigStorage::ReadFloat(std::string_view path, double def) {
    std::optional<std::string> value = Find(path);
    if (!value || Trimmed(*value).empty()) return def;
    std::optional<double> n = ParseFloat(*value);
    if (!n) Unreadable(path, *value, "floating point");
    return *n;
}

double ConfigStorage::ReadDateTime(std::string_view path, double def) {
    std::optional<std::string> value = Find(path);
    if (!value || Trimmed(*value).empty()) return def;
    // A number is taken as a date-time serial first; only text that is not a number goes to
    // TryStrToDate.
    if (std::optional<double> n = ParseFloat(*value)) return *n;
    if (std::optional<TDateTime> d = TryStrToDate(Trimmed(*value))) return *d;
    Unreadable(path, *value, "date and time");
}

void ConfigStorage::WriteString(std::string_view path, std::string_view value) {
    db::Transaction& tr = transaction();
    tr.Start();
    const OptionPath p = SplitPath(path);
    db::Query query(tr);
    query.Add(kUpsertConfig);
    query.SetString("SECTION", p.section)
        .SetString("OPTIONNAME", p.name)
        .SetString("OPTIONVALUE", value);
    query.Execute();
    // While the cache is not loaded, no row is added to it; the first read then loads the whole
    // table instead.
    for (Row& row : rows_) {
        if (row.section == p.section && row.name == p.name) {
            row.value = std::string(value);
            return;
        }
    }
    if (active_) rows_.push_back({p.section, p.name, std::string(value)});
}

std::vector<std::string> ConfigStorage::ReadSectionLines(std::string_view section) {
    EnsureOpen();
    std::vector<std::string> lines;
    for (const Row& row : rows_) {
        // Lines come in the cache's row order as name=value, in the form that NameOf and ValueOf
        // take apart.
        if (row.section == section) lines.push_back(row.name + "=" + row.value);
    }
    return lines;
}

}  // namespace vivi
