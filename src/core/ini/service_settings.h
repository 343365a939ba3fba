#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/ini/ini_file.h"
#include "core/time/datetime.h"

namespace vivi {

// The service's own settings file, VivizodOvo.ini in the data folder. Every accessor
// reads the file afresh and falls back to its default for a missing or unreadable value.
class ServiceSettings {
  public:
    static constexpr std::string_view kFileName = "VivizodOvo.ini";
    static constexpr int kHttpPortDefecto = 8090;
    static constexpr int kIntervaloAnularReservasDefecto = 15;
    static constexpr int kPaginasCacheDefecto = 1024;
    static constexpr std::string_view kAccesoLocalDefecto = "Automatico";
    static constexpr std::string_view kServidorLocalDefecto = "localhost";
    static constexpr int kIntervaloServidorLocalDefecto = 5;
    static constexpr std::string_view kMotivoAnulacionDefecto = "Error en el pago de Darozav Avu.";
    static constexpr std::string_view kEstadoReservaDefecto = "No Confirmada";
    static constexpr int kMaxNochesConsultaDefecto = 731;  // two years of nights

    explicit ServiceSettings(const std::filesystem::path& dataFolder);

    // The underlying file, for reads this class has no accessor for.
    TIniFile& IniServicio() { return ini_; }
    const TIniFile& IniServicio() const { return ini_; }

    // [Server]
    int HttpPort() const;
    void SetUrlDS(std::string_view url);  // throws std::system_error
    void SetStartTime(TDateTime when);    // throws std::system_error

    // [DB Access]
    std::string BD() const;
    // How a database named by a plain path is reached: "Automatico", "Servidor" or
    // "Embebido" (LeerAccesoLocal reads it).
    std::string AccesoLocal() const;
    // This machine's Firebird server as the host part of a database name ("localhost",
    // or "localhost/3051" for another port).
    std::string ServidorLocal() const;
    // Seconds between looks for that server while plain paths go to the embedded engine
    // in automatic mode; a value below 1 takes the default.
    int IntervaloServidorLocal() const;
    // Pages of the page cache of each pooled attachment to the hotel database, when the
    // embedded engine holds it (a server keeps its own cache). Measured
    // on a 300-room hotel with three years of reservations: the free-room counts read
    // some 500 pages per run from the system with the engine's default 256, none once
    // warm with 512; the default leaves room for larger hotels at 8 MB per attachment
    // of 8 KB pages.
    int PaginasCache() const;

    // [No-Ip]
    bool HabilitarNoIp() const;
    std::string NoIpHost() const;
    std::string NoIpUsuario() const;
    std::string NoIpPassword() const;  // as stored, not yet turned back into the password

    // [Reservas]
    bool AnularReservasNoPagadas() const;
    int IntervaloAnularReservas() const;  // minutes
    bool AnularReservasSinIntentoPago() const;
    TDateTime FechaAnularReservas() const;  // default: now
    std::string MotivoAnulacion() const;
    bool AsignarHabitacion() const;
    int ClienteGenerico() const;
    std::string NombreClienteGenerico() const;
    std::string EstadoReserva() const;
    // The longest span, in nights, that a price, offer, board or rate query walks night by
    // night; a value below 1 takes the default.
    int MaxNochesConsulta() const;

    // Key names of [TiposHabitaciones] and [NumerosHabitaciones], in the file's order.
    // CodigoClave gives the room-type code or room number a key stands for.
    std::vector<std::string> TiposHabitaciones() const;
    std::vector<std::string> NumerosHabitaciones() const;

  private:
    TIniFile ini_;
};

// The text of a key before the first "  (" (two blanks and an opening parenthesis); a key
// without that sequence gives the empty text, which names nothing.
std::string CodigoClave(std::string_view keyName);

}  // namespace vivi
