#pragma once

#include <cstddef>
#include <filesystem>

namespace vivi::test {

// A small file system of its own (a tmpfs mounted on a fresh folder while it lives) that a
// test fills up and frees, as a data folder on a disk that runs out of room. Needs the
// right to mount (root); Montado() says whether it took.
class DiscoLleno {
  public:
    explicit DiscoLleno(std::size_t bytes = 256 * 1024);
    // Mounted over an existing folder, with copies of the files it held.
    DiscoLleno(std::filesystem::path carpeta, std::size_t bytes);
    ~DiscoLleno();
    DiscoLleno(const DiscoLleno&) = delete;
    DiscoLleno& operator=(const DiscoLleno&) = delete;

    bool Montado() const { return montado_; }
    const std::filesystem::path& path() const { return path_; }
    // Takes every free byte with a file of its own: whatever needs a new block fails with
    // ENOSPC (a file's last block may still take a few bytes).
    void Llenar();
    // Frees what Llenar took.
    void Liberar();

  private:
    std::filesystem::path path_;
    bool montado_ = false;
};

}  // namespace vivi::test
