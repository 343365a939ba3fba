#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace vivi::test {

// A data folder as the service finds it under a temporary application-data root. Its
// VivizodOvo.ini opens plain paths with the embedded engine ([DB Access] AccesoLocal);
// a test of the local server's use writes another value.
class CarpetaServicio {
  public:
    // `bajo`: a folder of the temporary root that the application-data root lies in (one
    // named with accented letters, say); empty: the temporary root itself.
    explicit CarpetaServicio(const std::string& bajo = "");
    const std::filesystem::path& AppData() const { return appdata_; }
    const std::filesystem::path& Datos() const { return datos_; }

    // A copy of the sample hotel database (with its APP_VERSION set when given).
    std::filesystem::path BDHotel(const std::string& version = "") const;
    void EscribirIni(const std::string& section, const std::string& key,
                     const std::string& value) const;
    void ConCertificado() const;
    // Everything the service log holds so far, as bytes of the file.
    std::string TextoLog() const;

  private:
    TempDir raiz_;
    std::filesystem::path appdata_;
    std::filesystem::path datos_;
};

// How many times `parte` is in `texto` (a log, a console): a line said once, or for each
// event.
std::size_t Veces(const std::string& texto, const std::string& parte);

}  // namespace vivi::test
