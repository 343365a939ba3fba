#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace vivi::db {

// Which file a path names: a restored file moved over the path (gbak -c, then mv) is
// another file under the same name, while an engine that opened the old one keeps it
// open and goes on reading and writing it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file on this machine that a database name opens, where this process can look at
// it: a plain path, or the path of a name on this machine's server ("localhost:path",
// "localhost/3051:path"); nullopt for a server elsewhere (or a URL form), whose files this
// process cannot see.
std::optional<std::string> LocalFileOf(const std::string& database);

// The file that `path` names now; nullopt where it cannot be looked at (gone, or a folder
// this process may not read).
std::optional<FileIdentity> IdentityOf(const std::string& path);

// The file that an engine opened, from its own word (the database information item
// fb_info_db_file_id: the file's device and inode, as the engine's fstat gave them, in
// hexadecimal); nullopt where the text is not of that form. Of a file of this machine the
// engine may hold one that its path no longer names: a file moved over the path is opened
// only once the engine has let go of the old one.
std::optional<FileIdentity> IdentityFromEngine(std::string_view hex);

// Whether `path` no longer names the file `identity` was taken from: another file is
// there, or none. A path that cannot be looked at for another reason (rights) says no.
bool Replaced(const std::string& path, const FileIdentity& identity);

}  // namespace vivi::db
