#pragma once

#include <filesystem>

namespace vivi::test {

// Makes a file immutable while it lives (the file system's "i" attribute, which even root
// cannot write through): a file that can be read but not written, renamed over or removed,
// as a read-only file is for the service's own user. Needs a file system that has the
// attribute and the right to set it; Fijado() says whether it took.
class FicheroInmutable {
  public:
    explicit FicheroInmutable(std::filesystem::path ruta);
    ~FicheroInmutable();
    FicheroInmutable(const FicheroInmutable&) = delete;
    FicheroInmutable& operator=(const FicheroInmutable&) = delete;

    bool Fijado() const { return fijado_; }
    // Writable again, before the end of its life.
    void Quitar();

  private:
    std::filesystem::path ruta_;
    bool fijado_ = false;
};

}  // namespace vivi::test
