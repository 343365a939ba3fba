/*
 * Maps a database name to the local file it would open, and compares files by device and inode.
 * IdentityOf reads the identity a path names now, and IdentityFromEngine decodes the identity an
 * engine reports as hexadecimal text. Replaced checks a path against an identity taken from
 * either.
 */
#include "core/db/file_identity.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vivi::db {

// For example, "a.fdb" returns itself, while "localhost/3051:/d/a.fdb" gives the host
// "localhost/3051" and the name "localhost", so it returns "/d/a.fdb".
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

std::optional<FileIdentity> IdentityFromEngine(std::string_view hex) {
    unsigned char bytes[sizeof(dev_t) + sizeof(ino_t)];
    // Two digits per byte, high digit first; any other length or any non-hex character gives
    // nullopt.
    if (hex.size() != 2 * sizeof bytes) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        const int high = digit(hex[2 * i]);
        const int low = digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    // The engine's bytes are its stat's fields as they lie in memory.
    FileIdentity identity;
    std::memcpy(&identity.device, bytes, sizeof(dev_t));
    std::memcpy(&identity.inode, bytes + sizeof(dev_t), sizeof(ino_t));
    return identity;
}

bool Replaced(const std::string& path, const FileIdentity& identity) {
    struct stat st {};
    // Only ENOENT and ENOTDIR count as replaced.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    return st.st_dev != identity.device || st.st_ino != identity.inode;
}

}  // namespace vivi::db
