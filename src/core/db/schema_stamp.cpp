#include "core/db/schema_stamp.h"

#include <string_view>

#include "core/db/attachment.h"
#include "core/db/query.h"

namespace vivi::db {
namespace {

// One row from two small system tables: cheap enough to read every second or so.
constexpr std::string_view kSelectSchemaStamp =
    "SELECT (SELECT RDB$RELATION_ID FROM RDB$DATABASE) AS NEXT_ID, COUNT(*) AS RELATIONS,\n"
    "COALESCE(SUM(RDB$FORMAT), 0) AS FORMATS FROM RDB$RELATIONS";

}  // namespace

SchemaStamp ReadSchemaStamp(Attachment& attachment) {
    Query q(attachment.ReadTransaction());
    q.Add(kSelectSchemaStamp);
    q.Open();
    return {q.get<int64_t>("NEXT_ID"), q.get<int64_t>("RELATIONS"), q.get<int64_t>("FORMATS")};
}

}  // namespace vivi::db
