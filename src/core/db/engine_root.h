#pragma once

#include <filesystem>
#include <string_view>

namespace vivi::db {

// The system's Firebird root on Debian.
inline constexpr const char* kSystemFirebirdRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

// Makes `folder` a Firebird root of the process's own and points the environment variable
// FIREBIRD at it; call it before the first call into the client library (the engine reads
// its configuration once per process). Its firebird.conf selects ServerMode SuperClassic:
// the default Super mode collapses when several attachments of one process work at once
// and refuses other processes. Every other entry is a symlink to the system's root, whose
// configuration is never changed (only the character-set modules are copied). Safe to call again on
// the same folder.
//
// `lock_folder`, when not empty, becomes FIREBIRD_LOCK. Processes that open the same
// database in SuperClassic must share one lock folder, or they corrupt it: the service
// keeps the system's default; only tests, whose databases no other program opens, use a
// folder of their own (so files they create as root never block a system server).
void PrepareEngineRoot(const std::filesystem::path& folder,
                       const std::filesystem::path& lock_folder = {},
                       const std::filesystem::path& system_root = kSystemFirebirdRoot);

// Makes `folder` a Firebird root whose firebird.conf holds `config` and whose every other
// entry links to the system's root (the character-set modules are copied), without
// pointing the process at it: PrepareEngineRoot's folder, or the root of a server process
// of a test's own.
void MakeEngineRoot(const std::filesystem::path& folder, std::string_view config,
                    const std::filesystem::path& system_root = kSystemFirebirdRoot);

}  // namespace vivi::db
