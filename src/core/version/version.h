#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/version/actualizacion.h"

namespace vivi {

// A four-part version number (major.minor.release.build) with the update items the
// updater found for it, which the version owns.
class TVersion {
  public:
    TVersion(std::int32_t major, std::int32_t minor, std::int32_t release, std::int32_t build);
    // A copy gets the numbers, counter and label and default update items, as assignment.
    TVersion(const TVersion& other);
    TVersion& operator=(const TVersion& other);
    ~TVersion() = default;

    void LimpiarActualizacionesVersion();

    // The packed key: major, minor and release with at least two digits, build with at
    // least n, concatenated and read as a 32-bit integer; -1 when that text does not fit.
    // Ordering does not use it (1.100.0.0 packs above 2.0.0.0).
    std::int32_t ToInt(std::uint16_t n = 3) const;

    // "major.minor.release.build" without leading zeros.
    std::string ToString() const;

    std::int16_t Identificador = 0;
    std::int32_t Major;
    std::int32_t Minor;
    std::int32_t Release;
    std::int32_t Build;
    std::int32_t Contador = 1;
    std::string Etiqueta;
    std::string Texto;              // not copied by assignment
    TPrograma* Programa = nullptr;  // not owned, not copied by assignment
    std::vector<std::unique_ptr<TActualizacion>> Actualizaciones;
};

// Compare major, minor, release and build in that order.
bool operator<(const TVersion& a, const TVersion& b);
bool operator>(const TVersion& a, const TVersion& b);
bool operator>=(const TVersion& a, const TVersion& b);

}  // namespace vivi
