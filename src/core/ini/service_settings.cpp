/*
 * Gives the service's named settings, each a typed read or write of one key in one section of the
 * ini file in the data folder. Every getter goes through TIniFile, and so through the file's
 * shared reading. Each getter passes its default to the read, and a few also replace out-of-range
 * values with it. The setters write one key each and throw std::system_error when the file cannot
 * be written.
 */
#include "core/ini/service_settings.h"

namespace vivi {
namespace {

constexpr std::string_view kServer = "Server";
constexpr std::string_view kDBAccess = "DB Access";
constexpr std::string_view kNoIp = "No-Ip";
constexpr std::string_view kReservas = "Reservas";

}  // namespace

// The file name is joined under dataFolder; nothing is read until a getter runs.
ServiceSettings::ServiceSettings(const std::filesystem::path& dataFolder)
    : ini_(dataFolder / kFileName) {}

int ServiceSettings::HttpPort() const {
    return ini_.ReadInteger(kServer, "HttpPort", kHttpPortDefecto);
}

void ServiceSettings::SetUrlDS(std::string_view url) { ini_.WriteString(kServer, "URL DS", url); }

void ServiceSettings::SetStartTime(TDateTime when) {
    ini_.WriteDateTime(kServer, "StartTime", when);
}

std::string ServiceSettings::BD() const { return ini_.ReadString(kDBAccess, "BD", ""); }

std::string ServiceSettings::AccesoLocal() const {
    return ini_.ReadString(kDBAccess, "AccesoLocal", kAccesoLocalDefecto);
}

std::string ServiceSettings::ServidorLocal() const {
    const std::string servidor = ini_.ReadString(kDBAccess, "ServidorLocal", "");
    // Unlike AccesoLocal, here a key that is present but empty also falls back to the default.
    return servidor.empty() ? std::string(kServidorLocalDefecto) : servidor;
}

int ServiceSettings::IntervaloServidorLocal() const {
    const int segundos =
        ini_.ReadInteger(kDBAccess, "IntervaloServidorLocal", kIntervaloServidorLocalDefecto);
    // Zero or negative seconds fall back to the default, as an unparsable value already does
    // through ReadInteger.
    return segundos >= 1 ? segundos : kIntervaloServidorLocalDefecto;
}

int ServiceSettings::PaginasCache() const {
    const int paginas = ini_.ReadInteger(kDBAccess, "PaginasCache", kPaginasCacheDefecto);
    // Zero or a negative count falls back to the default.
    return paginas > 0 ? paginas : kPaginasCacheDefecto;
}

bool ServiceSettings::HabilitarNoIp() const { return ini_.ReadBool(kNoIp, "HabilitarNoIp", false); }
std::string ServiceSettings::NoIpHost() const { return ini_.ReadString(kNoIp, "Host", ""); }
std::string ServiceSettings::NoIpUsuario() const { return ini_.ReadString(kNoIp, "Usuario", ""); }
std::string ServiceSettings::NoIpPassword() const { return ini_.ReadString(kNoIp, "Password", ""); }

bool ServiceSettings::AnularReservasNoPagadas() const {
    return ini_.ReadBool(kReservas, "AnularReservasNoPagadas", false);
}
int ServiceSettings::IntervaloAnularReservas() const {
    // There is no range check here: 0 or a negative value is returned as written.
    return ini_.ReadInteger(kReservas, "IntervaloAnularReservas", kIntervaloAnularReservasDefecto);
}
bool ServiceSettings::AnularReservasSinIntentoPago() const {
    return ini_.ReadBool(kReservas, "AnularReservasSinIntentoPago", false);
}
TDateTime ServiceSettings::FechaAnularReservas() const {
    // The default is the moment of the call, computed anew each time.
    return ini_.ReadDate(kReservas, "FechaAnularReservas", Now());
}
std::string ServiceSettings::MotivoAnulacion() const {
    return ini_.ReadString(kReservas, "MotivoAnulacion", kMotivoAnulacionDefecto);
}
bool ServiceSettings::AsignarHabitacion() const {
    return ini_.ReadBool(kReservas, "AsignarHabitacion", false);
}
int ServiceSettings::ClienteGenerico() const {
    return ini_.ReadInteger(kReservas, "ClienteGenerico", 0);
}
std::string ServiceSettings::NombreClienteGenerico() const {
    return ini_.ReadString(kReservas, "NombreClienteGenerico", "");
}
std::string ServiceSettings::EstadoReserva() const {
    return ini_.ReadString(kReservas, "EstadoReserva", kEstadoReservaDefecto);
}

int ServiceSettings::MaxNochesConsulta() const {
    const int valor = ini_.ReadInteger(kReservas, "MaxNochesConsulta", kMaxNochesConsultaDefecto);
    // Values below 1, such as 0, become the default.
    return valor < 1 ? kMaxNochesConsultaDefecto : valor;
}

std::vector<std::string> ServiceSettings::TiposHabitaciones() const {
    // These settings are the section's key names rather than its values; CodigoClave takes the
    // code out of each one.
    return ini_.ReadSection("TiposHabitaciones");
}
std::vector<std::string> ServiceSettings::NumerosHabitaciones() const {
    return ini_.ReadSection("NumerosHabitaciones");
}

std::string CodigoClave(std::string_view keyName) {
    // Only two blanks followed by "(" mark the end of the code: "DBL  (Doble)" gives DBL. "DBL
    // (Doble)", with one blank, gives an empty string, and a name that starts with the marker
    // gives an empty string too.
    size_t at = keyName.find("  (");
    if (at == std::string_view::npos) return {};
    return std::string(keyName.substr(0, at));
}

}  // namespace vivi
