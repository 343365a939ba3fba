#include "core/db/file_identity.h"

#include <sys/stat.h>

#include <cerrno>

namespace vivi::db {

std::optional<std::string> LocalFileOf(const std::string& database) {
    const auto colon = database.find(':');
    if (colon == std::string::npos) return database;
    if (database.find("://") != std::string::npos) return std::nullopt;
    const std::string host = database.substr(0, colon);
    const std::string name = host.substr(0, host.find('/'));  // "localhost/3051": a port
    if (name != "localhost" && name != "127.0.0.1") return std::nullopt;
    return database.substr(colon + 1);
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

bool Replaced(const std::string& path, const FileIdentity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    return st.st_dev != identity.device || st.st_ino != identity.inode;
}

}  // namespace vivi::db
