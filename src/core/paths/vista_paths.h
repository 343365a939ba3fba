#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace vivi {

// The known folders the service stores files under, and the application sub-path that
// callers append to them. Folders carry no trailing "/". The four folders are fixed when
// the object is built; only the sub-path changes, under a lock, so worker threads can
// read it while another thread sets it.
class TVistaPaths {
  public:
    struct Roots {
        std::string UserAppData;
        std::string CommonAppData;
        std::string Personal;
        std::string CommonDocuments;
    };

    // Roots from the process: the common application-data root is the override that
    // main set (SetCommonAppDataOverride), else VIVIZODOVO_APPDATA, else /var/lib; the user
    // data root follows XDG_DATA_HOME (~/.local/share); documents XDG_DOCUMENTS_DIR
    // (~/Documents).
    static Roots RootsFromEnvironment();

    explicit TVistaPaths(Roots roots);
    TVistaPaths(const TVistaPaths&) = delete;
    TVistaPaths& operator=(const TVistaPaths&) = delete;

    // Stores the sub-path ("\" separators become "/"), then makes sure it exists under
    // both application-data folders; failures to create are left to the file's opener.
    void SetSubPath(std::string_view subPath);
    std::string SubPath() const;

    // Create <folder><SubPath> with its parents; false when it already existed or could
    // not be created.
    bool ForceUserAppDataDir() const;
    bool ForceCommonAppDataDir() const;

    const std::string& GetUserAppDataPath() const { return roots_.UserAppData; }
    const std::string& GetCommonAppDataPath() const { return roots_.CommonAppData; }
    const std::string& GetPersonalPath() const { return roots_.Personal; }
    const std::string& GetCommonDocumentsPath() const { return roots_.CommonDocuments; }

  private:
    const Roots roots_;
    mutable std::mutex mutex_;
    std::string subPath_;
};

// Replaces the common application-data root (the --appdata option). Takes effect only
// when called before the first GetVistaPaths(); returns false otherwise.
bool SetCommonAppDataOverride(std::string root);

// The one shared object, built on first use from RootsFromEnvironment().
TVistaPaths& GetVistaPaths();

// The service's sub-path below the common application-data folder.
inline constexpr std::string_view kSubPathVestora = "/Rizuru Vururudorur/Vestora";

// <common application data>/Rizuru Vururudorur/Vestora, created (with its parents) when
// missing. Does not touch the shared sub-path.
std::string DataFolder();

}  // namespace vivi
