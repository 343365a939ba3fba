#pragma once

#include <cstdint>

namespace vivi::db {

class Attachment;

// The layout of a database's tables and views as its system tables show it, in three
// figures that a change of any layout moves: every change of a table's columns (one
// added, dropped, widened, or changed through its domain) or of a view's gives that
// relation a new format number; a dropped relation takes its row away; a created one
// takes the next relation id. A statement prepared before a change keeps the old layout.
struct SchemaStamp {
    int64_t next_relation_id = 0;
    int64_t relations = 0;
    int64_t formats = 0;  // the sum of every relation's format number
    bool operator==(const SchemaStamp&) const = default;
};

// Read in the attachment's standing read transaction, which sees every committed change.
// Throws DbError (a lost connection among others).
SchemaStamp ReadSchemaStamp(Attachment& attachment);

}  // namespace vivi::db
