#include "channel/push/actualizar_channel.h"

#include <charconv>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channel/http_post.h"
#include "channel/push/ajustes_channel.h"
#include "channel/push/comprobar_disponibilidad.h"
#include "channel/push/traza_envio.h"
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

// contestaciones takes the channel manager's answers and refusals, so the queue can tell
// that it answered, or refused the push.
// What a push sends, read from the database before it talks to the channel manager.
struct LecturaEnvio {
    CuentaChannel cuenta;
    std::vector<NochesLinea> lineas;
};

// Nothing where the hotel pushes nothing to a channel manager.
std::optional<LecturaEnvio> LeerEnvio(db::Transaction& tx, ReservaChannel reserva) {
    if (!HotelConChannel(tx)) return std::nullopt;
    LecturaEnvio lectura{LeerCuentaChannel(tx), {}};
    if (lectura.cuenta.tipo_recepcion >= 2) return std::nullopt;
    lectura.lineas = LeerDisponibilidad(tx, reserva);
    return lectura;
}

void ActualizarCon(ServiciosHotel& servicios, TrazaEnvio& traza, const LecturaEnvio& lectura,
                   Contestaciones& contestaciones) {
    ChannelManagerSettings ajustes = LeerAjustesChannel(servicios.Ini().IniServicio());
    // A stop must not wait out the channel manager's time-outs.
    ajustes.http.cancelar = &servicios.Envios().Deteniendo();
    ajustes.contestaciones = &contestaciones;
    ChannelManagerClient client(traza, std::move(ajustes));
    ComprobarDisponibilidadChannel(traza, client, lectura.lineas, lectura.cuenta.credenciales,
                                   lectura.cuenta.id_hotel);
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

// An attachment of the push's own, not one of the calls' pool, held only while the push
// reads: it may then wait on the network for minutes, and neither the calls nor the
// product's waiting shutdowns of the file must wait for it.
void Actualizar(ServiciosHotel& servicios, TrazaEnvio& traza, const Envio& envio,
                Contestaciones& contestaciones) {
    std::optional<LecturaEnvio> lectura;
    {
        db::Attachment bd = db::Attachment::Attach(ParametrosEnvio(servicios, envio.bd));
        db::TransactionParams solo_lectura;
        solo_lectura.read_only = true;
        db::Transaction tx(bd, solo_lectura);
        lectura = LeerEnvio(tx, envio.reserva);
    }
    if (lectura) ActualizarCon(servicios, traza, *lectura, contestaciones);
}

void AvisarError(Logger& log, std::string_view detalle) {
    TrazaChannel(
        log, kError,
        "* Error al comprobar la disponibilidad del channel manager: " + std::string(detalle));
}

// A push that a stop cut short stays in the journal and runs after the next start: what
// its transport said then is no failure of the channel manager.
bool Aplazado(ServiciosHotel& servicios, Logger& traza) {
    if (!servicios.Envios().Deteniendo()) return false;
    TrazaChannel(traza, kInfo,
                 "* Envío al channel manager aplazado por la parada del servicio; se hará al "
                 "arrancar de nuevo");
    return true;
}

// The push waits for its next try: alone (the queue logs it once per reason), or, for no
// answer, as the channel manager's outage (the queue logs that once for all pushes).
void Esperar(ResultadoEnvio& r, std::string motivo, bool sola) {
    r.reintentar = true;
    r.falla_sola = sola;
    r.motivo = std::move(motivo);
}

// What ends a push and what leaves it waiting is decided here. Only what can never pass
// ends it: an address that can never be sent to, a database error that another try would
// meet again, a journal line that names no push. No answer, a refusal of the channel
// manager (it may have been a token that expired, or too many at once), a database out of
// reach and a want of memory leave it waiting.
ResultadoEnvio Enviar(ServiciosHotel& servicios, const std::string& clave, bool retener) noexcept {
    ResultadoEnvio r;
    Contestaciones contestaciones;
    try {
        auto traza = std::make_shared<TrazaEnvio>(servicios.Log(), retener);
        r.traza = [traza] { traza->Soltar(); };
        try {
            const std::optional<Envio> envio = LeerClave(clave);
            if (!envio) {
                AvisarError(*traza, "envío pendiente no válido: " + clave);
                return r;
            }
            Actualizar(servicios, *traza, *envio, contestaciones);
            if (auto rechazo = contestaciones.rechazo()) Esperar(r, std::move(*rechazo), true);
        } catch (const ChannelSinRespuesta& e) {
            if (!Aplazado(servicios, *traza)) Esperar(r, e.what(), false);
        } catch (const db::DbError& e) {
            // A database out of reach for a while (moved, restarting, locked) must not cost
            // the channels the rooms of the reservation.
            if (!Aplazado(servicios, *traza)) {
                if (db::ErrorPasajero(e)) {
                    Esperar(r, e.what(), true);
                } else {
                    AvisarError(*traza, e.what());
                }
            }
        } catch (const std::bad_alloc&) {
            if (!Aplazado(servicios, *traza)) Esperar(r, "memoria insuficiente", true);
        } catch (const std::exception& e) {
            if (!Aplazado(servicios, *traza)) AvisarError(*traza, e.what());
        } catch (...) {
            if (!Aplazado(servicios, *traza)) AvisarError(*traza, "error desconocido");
        }
    } catch (...) {
        // No memory even for the trace: the push waits, and its lines go unwritten.
        Esperar(r, "memoria insuficiente", true);
    }
    r.contestado = contestaciones.respuestas() > 0;
    return r;
}

ColaEnvios::Enviar EnviarCon(ServiciosHotel& servicios) {
    return [&servicios](const std::string& clave, bool retener) {
        return Enviar(servicios, clave, retener);
    };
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
