/*
 * Builds a private Firebird root that mirrors the system installation: its entries are symlinked,
 * except the intl folder, whose .so modules are copied as real files, and firebird.conf, written
 * fresh with the given settings. PrepareEngineRoot builds it with the SuperClassic settings, then
 * sets FIREBIRD to the folder and, given a lock folder, FIREBIRD_LOCK to that one.
 */
#include "core/db/engine_root.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace vivi::db {
namespace {

namespace fs = std::filesystem;

constexpr const char* kConfig =
    "# Written by VivizodOvo: its embedded engine runs in SuperClassic mode.\n"
    "# Every other file of this folder links to the system's Firebird root.\n"
    "ServerMode = SuperClassic\n";

// A symlink already aiming at target is kept and one aiming elsewhere is replaced; ec is reset by
// the final create, so only that create's failure throws.
void LinkEntry(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(link, ec))) {
        if (fs::read_symlink(link, ec) == target) return;
        fs::remove(link);
    } else if (fs::exists(link, ec)) {
        return;  // a real file or folder someone placed here on purpose
    }
    fs::create_directory_symlink(target, link, ec);  // same call for files on POSIX
    if (ec) throw std::runtime_error("Cannot link " + link.string() + ": " + ec.message());
}

// The engine loads character-set modules only from a real file below its own root: one
// reached through a symlink is refused ("CHARACTER SET WIN1252 is not defined").
void CopyModules(const fs::path& system_folder, const fs::path& folder) {
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(system_folder)) {
        const fs::path target = folder / entry.path().filename();
        if (entry.path().extension() != ".so") {
            LinkEntry(entry.path(), target);
            continue;
        }
        std::error_code ec;
        // A regular file the same size as the system module counts as already copied; a symlink or
        // a size mismatch is removed and copied over.
        if (fs::is_regular_file(fs::symlink_status(target, ec)) &&
            fs::file_size(target) == fs::file_size(entry.path())) {
            continue;
        }
        fs::remove(target, ec);
        fs::copy_file(entry.path(), target);
    }
}

void WriteConfig(const fs::path& file, std::string_view config) {
    std::ofstream out(file, std::ios::trunc);
    out << config;
    if (!out.flush()) throw std::runtime_error("Cannot write " + file.string());
}

void SetEnv(const char* name, const fs::path& value) {
    if (setenv(name, value.c_str(), 1) != 0) {
        throw std::runtime_error(std::string("Cannot set ") + name);
    }
}

}  // namespace

void MakeEngineRoot(const fs::path& folder, std::string_view config, const fs::path& system_root) {
    if (!fs::is_directory(system_root)) {
        throw std::runtime_error("Firebird is not installed in " + system_root.string());
    }
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(system_root)) {
        const fs::path name = entry.path().filename();
        // Left out of the links because the folder gets its own firebird.conf below.
        if (name == "firebird.conf") continue;
        if (name == "intl") {
            CopyModules(entry.path(), folder / name);
            continue;
        }
        LinkEntry(entry.path(), folder / name);
    }
    WriteConfig(folder / "firebird.conf", config);
}

void PrepareEngineRoot(const fs::path& folder, const fs::path& lock_folder,
                       const fs::path& system_root) {
    MakeEngineRoot(folder, kConfig, system_root);
    // fs::absolute resolves a relative folder against the current directory at this call, so the
    // variable stays right if that directory changes later.
    SetEnv("FIREBIRD", fs::absolute(folder));
    if (!lock_folder.empty()) {
        fs::create_directories(lock_folder);
        SetEnv("FIREBIRD_LOCK", fs::absolute(lock_folder));
    }
}

}  // namespace vivi::db
