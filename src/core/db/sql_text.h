#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vivi::db {

// When `sql[pos]` opens a string literal, a quoted identifier or a comment, the position
// just after its end (the text's end when it is not closed); otherwise `pos` itself.
size_t SkipLiteralOrComment(std::string_view sql, size_t pos);

// A statement with named parameters (":NAME") rewritten for Firebird, which takes only
// positional ones ("?"). `names` holds the upper-cased name of each position, so a name
// may repeat. Colons inside literals and comments are left alone.
struct NamedSql {
    std::string sql;
    std::vector<std::string> names;
};
NamedSql ParseNamedParams(std::string_view sql);

// The statements of a creation script, each without its terminator. Statements end with
// ";" or with the terminator that a "SET TERM" line chooses; comment-only and blank
// statements are dropped, and so are isql's own commands (SET TERM, SET SQL DIALECT,
// SET NAMES, SET AUTODDL, COMMIT), because each statement is committed as it runs.
std::vector<std::string> SplitScript(std::string_view script);

std::string UpperAscii(std::string_view text);

}  // namespace vivi::db
