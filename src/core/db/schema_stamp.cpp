#include "core/db/schema_stamp.h"

#include <string>
#include <string_view>

#include "core/db/attachment.h"
#include "core/db/query.h"

namespace vivi::db {
namespace {

// One row from the system tables. The relations' figures come from a few hundred rows,
// the columns' from a scan of every column's row (about 3 ms of the engine's time for
// 18,000 columns), the triggers' and indices' from a few thousand more (a quarter more
// time). A rename or a move writes the column's row anew, stamped with the number of the
// transaction that did it: the sum of the stamps then moves. Their largest would not do:
// a transaction older than the newest stamp can still commit a rename. Each stamp is taken
// below 2^31 so that the sum cannot overflow, whatever the count of transactions or rows.
// (Derived tables: the engine refuses the record version in a subquery of an aggregate's
// select list.)
constexpr std::string_view kSelectSchemaStamp =
    "SELECT R.NEXT_ID, R.RELATIONS, R.FORMATS, C.COLUMNS_, T.TRIGGERS_, I.INDICES_ FROM\n"
    "(SELECT (SELECT RDB$RELATION_ID FROM RDB$DATABASE) AS NEXT_ID, COUNT(*) AS RELATIONS,\n"
    "COALESCE(SUM(RDB$FORMAT), 0) AS FORMATS FROM RDB$RELATIONS) R CROSS JOIN\n"
    "(SELECT COALESCE(SUM(MOD(RDB$RECORD_VERSION, 2147483647)), 0) AS COLUMNS_\n"
    "FROM RDB$RELATION_FIELDS) C CROSS JOIN\n"
    "(SELECT COALESCE(SUM(MOD(RDB$RECORD_VERSION, 2147483647) + 1), 0) AS TRIGGERS_\n"
    "FROM RDB$TRIGGERS) T CROSS JOIN\n"
    "(SELECT COALESCE(SUM(MOD(RDB$RECORD_VERSION, 2147483647) + 1), 0) AS INDICES_\n"
    "FROM RDB$INDICES) I";

}  // namespace

SchemaStamp ReadSchemaStamp(Attachment& attachment) {
    SchemaStamp stamp;
    std::string text;
    {
        Query q(attachment.ReadTransaction());
        q.Add(kSelectSchemaStamp);
        q.Open();
        stamp = {q.get<int64_t>("NEXT_ID"),   q.get<int64_t>("RELATIONS"),
                 q.get<int64_t>("FORMATS"),   q.get<int64_t>("COLUMNS_"),
                 q.get<int64_t>("TRIGGERS_"), q.get<int64_t>("INDICES_")};
        text = q.sql();
    }
    // Read on each new attachment and then seldom on most: an old read of system tables,
    // which cannot be dropped, is no reason to replace an attachment.
    attachment.ForgetUse(text);
    return stamp;
}

}  // namespace vivi::db
