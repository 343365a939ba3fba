#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

namespace vivi::log {

// A file opened for appending only, created when missing and never truncated. Each
// record goes out in one write and is flushed to the disk before Append returns. A lock
// per file keeps records of different threads whole and in the order they were written.
// A file that failed to open swallows its records.
class LogFile {
  public:
    explicit LogFile(std::filesystem::path path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    const std::filesystem::path& Path() const { return path_; }

    // Never throws; the caller cannot tell whether the record reached the file.
    void Append(std::string_view record) noexcept;

  private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::mutex mutex_;
};

}  // namespace vivi::log
