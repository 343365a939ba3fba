#include "channel/push/actualizar_channel.h"

#include <atomic>
#include <charconv>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "channel/http_post.h"
#include "channel/push/ajustes_channel.h"
#include "channel/push/comprobar_disponibilidad.h"
#include "core/db/error_pasajero.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/service/vivizodovo_data.h"

namespace vivi::channel {
namespace {

constexpr std::string_view kSelectOpcionChannel =
    "SELECT OPTIONNAME,OPTIONVALUE FROM CONFIG c WHERE C.OPTIONNAME='ChannelManager'";
constexpr std::string_view kSelectCmChannel = "SELECT * FROM CM_CHANNEL";

// The first CM_CHANNEL row; an empty table reads as zeros and no account.
struct CuentaChannel {
    int tipo_recepcion = 0;
    int id_hotel = 0;
    std::optional<ChannelCredentials> credenciales;
};

bool HotelConChannel(db::Transaction& tx) {
    db::Query q(tx);
    q.Add(kSelectOpcionChannel);
    q.Open();
    return !q.Eof() && q.FieldByName("OPTIONVALUE").AsInteger() > 0;
}

CuentaChannel LeerCuentaChannel(db::Transaction& tx) {
    db::Query q(tx);
    q.Add(kSelectCmChannel);
    q.Open();
    CuentaChannel cuenta;
    if (q.Eof()) return cuenta;
    cuenta.tipo_recepcion = q.FieldByName("TIPO_RECEPCION").AsInteger();
    cuenta.id_hotel = q.FieldByName("ID_HOTEL").AsInteger();
    cuenta.credenciales = ChannelCredentials{
        q.FieldByName("USR_HOTEL").AsString(), q.FieldByName("PASS_HOTEL").AsString(),
        q.FieldByName("KEY_RIZURU").AsString(), q.FieldByName("URL").AsString()};
    return cuenta;
}

// respuestas counts the channel manager's replies, so the queue can tell that it answered.
void ActualizarEn(ServiciosHotel& servicios, db::Transaction& tx, ReservaChannel reserva,
                  std::atomic<int>& respuestas) {
    if (!HotelConChannel(tx)) return;
    const CuentaChannel cuenta = LeerCuentaChannel(tx);
    if (cuenta.tipo_recepcion >= 2) return;
    ChannelManagerSettings ajustes = LeerAjustesChannel(servicios.Ini().IniServicio());
    // A stop must not wait out the channel manager's time-outs.
    ajustes.http.cancelar = &servicios.Envios().Deteniendo();
    ajustes.respuestas = &respuestas;
    ChannelManagerClient client(servicios.Log(), std::move(ajustes));
    ComprobarDisponibilidadChannel(servicios.Log(), client, tx, cuenta.credenciales, reserva,
                                   cuenta.id_hotel);
}

// One push: the reservation and the database it was saved in, by the database's name.
struct Envio {
    std::string bd;
    ReservaChannel reserva;
};

constexpr std::string_view kFirme = "firme";
constexpr std::string_view kProvisional = "provisional";

// The push's key in the journal: "firme|provisional <number> <database name>".
std::string ClaveEnvio(const Envio& envio) {
    return std::string(envio.reserva.provisional ? kProvisional : kFirme) + " " +
           std::to_string(envio.reserva.numero) + " " + envio.bd;
}

std::optional<Envio> LeerClave(std::string_view clave) {
    const size_t a = clave.find(' ');
    const size_t b = a == std::string_view::npos ? a : clave.find(' ', a + 1);
    if (b == std::string_view::npos || b + 1 == clave.size()) return std::nullopt;
    const std::string_view tabla = clave.substr(0, a);
    const std::string_view numero = clave.substr(a + 1, b - a - 1);
    Envio envio;
    envio.bd = std::string(clave.substr(b + 1));
    if (tabla != kFirme && tabla != kProvisional) return std::nullopt;
    envio.reserva.provisional = tabla == kProvisional;
    const auto [p, ec] =
        std::from_chars(numero.data(), numero.data() + numero.size(), envio.reserva.numero);
    if (ec != std::errc() || p != numero.data() + numero.size()) return std::nullopt;
    return envio;
}

// The hotel database's own parameters when it is the one of BD (its page cache included),
// else the service's user on the database named.
db::ConnectParams ParametrosEnvio(ServiciosHotel& servicios, const std::string& bd) {
    if (servicios.HayBaseDatosHotel() && servicios.PoolHotel().params().database == bd) {
        return servicios.PoolHotel().params();
    }
    return ParametrosBD(bd);
}

// An attachment of the push's own, not one of the calls' pool: the push may wait on the
// network for minutes, and the calls must not run short of attachments meanwhile.
void Actualizar(ServiciosHotel& servicios, const Envio& envio, std::atomic<int>& respuestas) {
    db::Attachment bd = db::Attachment::Attach(ParametrosEnvio(servicios, envio.bd));
    db::TransactionParams solo_lectura;
    solo_lectura.read_only = true;
    db::Transaction tx(bd, solo_lectura);
    ActualizarEn(servicios, tx, envio.reserva, respuestas);
}

void AvisarError(Logger& log, std::string_view detalle) {
    TrazaChannel(
        log, kError,
        "* Error al comprobar la disponibilidad del channel manager: " + std::string(detalle));
}

// A push that a stop cut short stays in the journal and runs after the next start: what
// its transport said then is no failure of the channel manager.
bool Aplazado(ServiciosHotel& servicios) {
    if (!servicios.Envios().Deteniendo()) return false;
    TrazaChannel(servicios.Log(), kInfo,
                 "* Envío al channel manager aplazado por la parada del servicio; se hará al "
                 "arrancar de nuevo");
    return true;
}

ResultadoEnvio Enviar(ServiciosHotel& servicios, const std::string& clave) noexcept {
    ResultadoEnvio r;
    std::atomic<int> respuestas{0};
    try {
        const std::optional<Envio> envio = LeerClave(clave);
        if (!envio) {
            AvisarError(servicios.Log(), "envío pendiente no válido: " + clave);
            return r;
        }
        Actualizar(servicios, *envio, respuestas);
    } catch (const ChannelSinRespuesta& e) {
        // The queue says when the channel manager went out of reach, once for all pushes.
        if (!Aplazado(servicios)) {
            r.reintentar = true;
            r.motivo = e.what();
        }
    } catch (const db::DbError& e) {
        // A database out of reach for a while (moved, restarting, locked) must not cost the
        // channels the rooms of the reservation: the push waits for it as for the channel
        // manager, and the queue logs it.
        if (!Aplazado(servicios)) {
            if (db::ErrorPasajero(e)) {
                r.reintentar = true;
                r.fallo_local = true;
                r.motivo = e.what();
            } else {
                AvisarError(servicios.Log(), e.what());
            }
        }
    } catch (const std::exception& e) {
        if (!Aplazado(servicios)) AvisarError(servicios.Log(), e.what());
    } catch (...) {
        if (!Aplazado(servicios)) AvisarError(servicios.Log(), "error desconocido");
    }
    r.contestado = respuestas > 0;
    return r;
}

ColaEnvios::Enviar EnviarCon(ServiciosHotel& servicios) {
    return [&servicios](const std::string& clave) { return Enviar(servicios, clave); };
}

// bd: the database's name; none: BD's.
ColaEnvios::Retenido Anotar(ServiciosHotel& servicios, std::optional<std::string> bd,
                            ReservaChannel reserva) noexcept {
    try {
        const Envio envio{bd ? std::move(*bd) : servicios.PoolHotel().params().database, reserva};
        return servicios.Envios().Anotar(ClaveEnvio(envio), EnviarCon(servicios));
    } catch (const std::exception& e) {
        AvisarError(servicios.Log(), e.what());
    }
    return {};
}

}  // namespace

ColaEnvios::Retenido AnotarEnvio(ServiciosHotel& servicios, int reserva,
                                 bool provisional) noexcept {
    if (reserva == 0) return {};
    return Anotar(servicios, std::nullopt, {reserva, provisional});
}

ColaEnvios::Retenido AnotarEnvio(ServiciosHotel& servicios, const db::ConnectParams& bd,
                                 int reserva) noexcept {
    if (reserva == 0) return {};
    return Anotar(servicios, bd.database, {reserva, false});
}

void ReanudarEnvios(ServiciosHotel& servicios) {
    servicios.Envios().Reanudar(EnviarCon(servicios));
}

}  // namespace vivi::channel
