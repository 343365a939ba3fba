#pragma once

#include <cstdint>

namespace vivi::db {

class Attachment;

// The layout of a database's tables and views as its system tables show it, in figures
// that a change of any layout moves: every change of a table's columns (one added,
// dropped, widened, or changed through its domain) or of a view's gives that relation a
// new format number; a dropped relation takes its row away; a created one takes the next
// relation id; a column renamed or moved (which makes no new format) writes its own row
// anew under a newer transaction. A statement prepared before a change keeps the old
// layout: the old names, the old order of `SELECT *`, the old columns behind a name that
// another column now has. The rules that a write meets count as layout too: an attachment
// made before a trigger or a constraint was added goes on saving without it.
struct SchemaStamp {
    int64_t next_relation_id = 0;
    int64_t relations = 0;
    int64_t formats = 0;  // the sum of every relation's format number
    // The sum of the transactions that last wrote each column's row (a rename, a move, a
    // new default or comment alike: the rare change that alters nothing costs fresh
    // attachments, nothing more).
    int64_t columns = 0;
    // The same over the rows of the triggers (created, altered, switched on or off,
    // dropped) and of the indices, each row counted one more, so that a row dropped always
    // moves them. Every constraint shows in one of them or in a column's row: a CHECK is
    // kept as triggers, a key (primary, unique, foreign) as an index, a NOT NULL in its
    // column. New index statistics move them as well, at the same small cost.
    int64_t triggers = 0;
    int64_t indices = 0;
    bool operator==(const SchemaStamp&) const = default;
};

// Read in the attachment's standing read transaction, which sees every committed change.
// Throws DbError (a lost connection among others).
SchemaStamp ReadSchemaStamp(Attachment& attachment);

}  // namespace vivi::db
