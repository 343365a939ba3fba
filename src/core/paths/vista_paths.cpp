/*
 * Works out the service's folders from the environment. An override for the common root is
 * accepted only until the shared TVistaPaths is first built. GetVistaPaths builds that object once
 * and freezes the override. DataFolder joins the common root with kSubPathVestora and creates the
 * folder when it is missing. SetSubPath stores a subpath under a lock and creates it below both
 * the user root and the common root.
 */
#include "core/paths/vista_paths.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vivi {
namespace {

std::mutex g_overrideMutex;
std::string g_commonOverride;
bool g_created = false;  // guarded by g_overrideMutex

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string HomeBased(const char* xdgVar, const char* belowHome) {
    std::string v = Env(xdgVar);
    if (!v.empty()) return WithoutTrailingSlash(v);
    std::string home = Env("HOME");
    // With neither the XDG variable nor HOME set, the root is empty text.
    if (home.empty()) return {};
    return WithoutTrailingSlash(home) + belowHome;
}

std::string ToSlashes(std::string_view text) {
    std::string s(text);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// True when the folder was created now.
bool ForceDir(const std::string& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return false;
    // A failure is reported through ec and gives false, like a folder that already existed.
    return std::filesystem::create_directories(dir, ec) && !ec;
}

}  // namespace

TVistaPaths::Roots TVistaPaths::RootsFromEnvironment() {
    Roots r;
    {
        std::lock_guard lock(g_overrideMutex);
        r.CommonAppData = g_commonOverride;
    }
    // The override comes first, then VIVIZODOVO_APPDATA, then /var/lib.
    if (r.CommonAppData.empty()) r.CommonAppData = Env("VIVIZODOVO_APPDATA");
    if (r.CommonAppData.empty()) r.CommonAppData = "/var/lib";
    r.CommonAppData = WithoutTrailingSlash(r.CommonAppData);
    r.UserAppData = HomeBased("XDG_DATA_HOME", "/.local/share");
    r.Personal = HomeBased("XDG_DOCUMENTS_DIR", "/Documents");
    r.CommonDocuments = r.Personal;
    return r;
}

TVistaPaths::TVistaPaths(Roots roots) : roots_(std::move(roots)) {}

void TVistaPaths::SetSubPath(std::string_view subPath) {
    std::string s = ToSlashes(subPath);
    {
        std::lock_guard lock(mutex_);
        if (subPath_ != s) subPath_ = std::move(s);
    }
    ForceUserAppDataDir();
    ForceCommonAppDataDir();
}

std::string TVistaPaths::SubPath() const {
    std::lock_guard lock(mutex_);
    return subPath_;
}

// Root and subpath are joined by plain concatenation, with no separator added.
bool TVistaPaths::ForceUserAppDataDir() const { return ForceDir(roots_.UserAppData + SubPath()); }

bool TVistaPaths::ForceCommonAppDataDir() const {
    return ForceDir(roots_.CommonAppData + SubPath());
}

bool SetCommonAppDataOverride(std::string root) {
    std::lock_guard lock(g_overrideMutex);
    // Once GetVistaPaths has run, the override is refused and the caller sees false.
    if (g_created) return false;
    g_commonOverride = std::move(root);
    return true;
}

TVistaPaths& GetVistaPaths() {
    // The object is never deleted, so it is not destroyed during static destruction.
    static TVistaPaths* const paths = [] {
        {
            // From here on the override is frozen, so the roots read below are final.
            std::lock_guard lock(g_overrideMutex);
            g_created = true;
        }
        return new TVistaPaths(TVistaPaths::RootsFromEnvironment());
    }();
    return *paths;
}

std::string DataFolder() {
    std::string dir = GetVistaPaths().GetCommonAppDataPath() + std::string(kSubPathVestora);
    // ForceDir's result is ignored; the path is returned whether or not the folder could be made.
    ForceDir(dir);
    return dir;
}

}  // namespace vivi
