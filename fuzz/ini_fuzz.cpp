// The settings file: the input is written as the service's ini file and read through
// every accessor the service uses; the same text is then edited in memory.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/ini/ini_text.h"
#include "core/ini/service_settings.h"

namespace {

// One folder per fuzzing process, removed when it ends.
struct Carpeta {
    std::filesystem::path path;
    Carpeta() {
        std::string plantilla = (std::filesystem::temp_directory_path() / "vivi-ini-fuzz-XXXXXX");
        if (!::mkdtemp(plantilla.data())) __builtin_trap();
        path = plantilla;
    }
    ~Carpeta() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void LeerTodo(const vivi::ServiceSettings& s) {
    (void)s.HttpPort();
    (void)s.BD();
    (void)s.HabilitarNoIp();
    (void)s.NoIpHost();
    (void)s.NoIpUsuario();
    (void)s.NoIpPassword();
    (void)s.AnularReservasNoPagadas();
    (void)s.IntervaloAnularReservas();
    (void)s.AnularReservasSinIntentoPago();
    (void)s.FechaAnularReservas();
    (void)s.MotivoAnulacion();
    (void)s.AsignarHabitacion();
    (void)s.ClienteGenerico();
    (void)s.NombreClienteGenerico();
    (void)s.EstadoReserva();
    for (const auto& clave : s.TiposHabitaciones()) {
        (void)vivi::CodigoClave(clave);
        (void)s.IniServicio().ReadInteger("TiposHabitaciones", clave, 0);
    }
    for (const auto& clave : s.NumerosHabitaciones()) {
        (void)s.IniServicio().ReadDate("NumerosHabitaciones", clave, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Carpeta carpeta;
    const std::string_view texto(reinterpret_cast<const char*>(data), size);
    const vivi::ServiceSettings settings(carpeta.path);
    {
        std::ofstream out(settings.IniServicio().FileName(), std::ios::binary | std::ios::trunc);
        out.write(texto.data(), static_cast<std::streamsize>(texto.size()));
    }
    LeerTodo(settings);

    // A value written is the value read back, whatever else the file holds.
    vivi::ini::Lines lines = vivi::ini::Split(texto);
    vivi::ini::SetValue(lines, "Reservas", "EstadoReserva", "Confirmada");
    lines = vivi::ini::Split(vivi::ini::Join(lines));
    if (vivi::ini::FindValue(lines, "Reservas", "EstadoReserva") != "Confirmada") __builtin_trap();
    return 0;
}
