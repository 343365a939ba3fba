/*
 * Holds four-part version numbers with the update items they own, copies them by rebuilding those
 * items, and orders them part by part. ToInt packs the parts into one decimal integer through
 * zero-padded text.
 */
#include "core/version/version.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <tuple>

namespace vivi {
namespace {

// The number with at least `digits` digits, zero-padded after any minus sign.
std::string Padded(std::int32_t v, int digits) {
    char buf[32];
    // A negative value gets one extra width for its sign: Padded(-5, 2) gives "-05", and Padded(7,
    // 2) gives "07".
    std::snprintf(buf, sizeof buf, "%0*d", v < 0 ? digits + 1 : digits, v);
    return buf;
}

auto Key(const TVersion& v) { return std::tie(v.Major, v.Minor, v.Release, v.Build); }

}  // namespace

TVersion::TVersion(std::int32_t major, std::int32_t minor, std::int32_t release, std::int32_t build)
    : Major(major), Minor(minor), Release(release), Build(build) {}

// Starts from zeros and then reuses assignment, so Texto stays empty and Programa stays null.
TVersion::TVersion(const TVersion& other) : TVersion(0, 0, 0, 0) { *this = other; }

TVersion& TVersion::operator=(const TVersion& other) {
    if (this == &other) return *this;
    Identificador = other.Identificador;
    Major = other.Major;
    Minor = other.Minor;
    Release = other.Release;
    Build = other.Build;
    Contador = other.Contador;
    Etiqueta = other.Etiqueta;
    // Items are rebuilt, not shared: each one is a fresh default item, so its Fecha is the time of
    // this copy.
    LimpiarActualizacionesVersion();
    for (const auto& item : other.Actualizaciones) {
        auto copy = std::make_unique<TActualizacion>();
        copy->Copiar(*item);
        Actualizaciones.push_back(std::move(copy));
    }
    return *this;
}

void TVersion::LimpiarActualizacionesVersion() { Actualizaciones.clear(); }

std::int32_t TVersion::ToInt(std::uint16_t n) const {
    std::string text = Padded(Major, 2) + Padded(Minor, 2) + Padded(Release, 2) + Padded(Build, n);
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > INT_MAX || value < INT_MIN)
        return -1;
    return static_cast<std::int32_t>(value);
}

std::string TVersion::ToString() const {
    return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Release) +
           "." + std::to_string(Build);
}

bool operator<(const TVersion& a, const TVersion& b) { return Key(a) < Key(b); }
bool operator>(const TVersion& a, const TVersion& b) { return Key(a) > Key(b); }
bool operator>=(const TVersion& a, const TVersion& b) { return Key(a) >= Key(b); }

}  // namespace vivi
