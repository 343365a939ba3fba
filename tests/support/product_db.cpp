/*
 * Builds fresh test databases from the product's schema scripts in the source tree, and rewrites a
 * system database's list of databases. Each builder hands MakeDatabase its scripts in order,
 * schema before sample data. WriteDatabaseList works in one transaction: it deletes every DATOS
 * row of CONFIG, inserts one row per entry, then commits.
 */
#include "support/product_db.h"

#include "core/db/attachment.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "support/test_db.h"

namespace vivi::test {
namespace fs = std::filesystem;

namespace {
fs::path Schema(const char* file) { return fs::path(VIVI_SOURCE_DIR) / "schema" / file; }
}  // namespace

fs::path SampleHotelDb() { return MakeDatabase({Schema("hotel.sql"), Schema("hotel_sample.sql")}); }
fs::path EmptyHotelDb() { return MakeDatabase({Schema("hotel.sql")}); }
fs::path SampleSystemDb() {
    return MakeDatabase({Schema("product_system.sql"), Schema("product_system_sample.sql")});
}
fs::path EmptySystemDb() { return MakeDatabase({Schema("product_system.sql")}); }

void WriteDatabaseList(const fs::path& system_db, const std::vector<std::string>& entries) {
    auto at = db::Attachment::Attach(TestConnect(system_db));
    db::Transaction tx(at);
    db::Query q(tx);
    q.Add("DELETE FROM CONFIG WHERE SECTION = 'DATOS'");
    q.Execute();
    for (size_t i = 0; i < entries.size(); ++i) {
        db::Query ins(tx);
        ins.Add("INSERT INTO CONFIG (SECTION, OPTIONNAME, OPTIONVALUE) VALUES ('DATOS', :N, :V)");
        // Names count from 1 and values gain asterisks: entries {"h.fdb"} give BD1 = "*h.fdb*"; no
        // entries leaves the section empty.
        ins.SetString("N", "BD" + std::to_string(i + 1)).SetString("V", "*" + entries[i] + "*");
        ins.Execute();
    }
    tx.Commit();
}

}  // namespace vivi::test
