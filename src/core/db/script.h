#pragma once

#include <filesystem>
#include <string_view>

namespace vivi::db {

class Attachment;

// Runs a creation script (UTF-8 text): each statement in a transaction of its own,
// committed before the next one starts, as a later statement may use what an earlier
// one defined. Stops at the first failing statement; its DbError names the statement.
void RunScript(Attachment& attachment, std::string_view script);
void RunScriptFile(Attachment& attachment, const std::filesystem::path& file);

}  // namespace vivi::db
