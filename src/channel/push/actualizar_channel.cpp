#include "channel/push/actualizar_channel.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "channel/push/ajustes_channel.h"
#include "channel/push/comprobar_disponibilidad.h"
#include "core/db/query.h"
#include "core/db/transaction.h"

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

void ActualizarEn(ServiciosHotel& servicios, db::Transaction& tx, ReservaChannel reserva) {
    if (!HotelConChannel(tx)) return;
    const CuentaChannel cuenta = LeerCuentaChannel(tx);
    if (cuenta.tipo_recepcion >= 2) return;
    ChannelManagerSettings ajustes = LeerAjustesChannel(servicios.Ini().IniServicio());
    // A stop must not wait out the channel manager's time-outs.
    ajustes.http.cancelar = &servicios.Envios().Deteniendo();
    ChannelManagerClient client(servicios.Log(), std::move(ajustes));
    ComprobarDisponibilidadChannel(servicios.Log(), client, tx, cuenta.credenciales, reserva,
                                   cuenta.id_hotel);
}

// One queued push: the reservation and the database it was saved in (none: BD's).
struct Envio {
    std::optional<db::ConnectParams> bd;
    ReservaChannel reserva;
};

// An attachment of the push's own, not one of the calls' pool: the push may wait on the
// network for minutes, and the calls must not run short of attachments meanwhile.
void Actualizar(ServiciosHotel& servicios, const Envio& envio) {
    const db::ConnectParams& params = envio.bd ? *envio.bd : servicios.PoolHotel().params();
    db::Attachment bd = db::Attachment::Attach(params);
    db::TransactionParams solo_lectura;
    solo_lectura.read_only = true;
    db::Transaction tx(bd, solo_lectura);
    ActualizarEn(servicios, tx, envio.reserva);
}

void AvisarError(Logger& log, std::string_view detalle) {
    TrazaChannel(
        log, kError,
        "* Error al comprobar la disponibilidad del channel manager: " + std::string(detalle));
}

void Enviar(ServiciosHotel& servicios, const Envio& envio) noexcept {
    try {
        Actualizar(servicios, envio);
    } catch (const std::exception& e) {
        AvisarError(servicios.Log(), e.what());
    } catch (...) {
        AvisarError(servicios.Log(), "error desconocido");
    }
}

std::string SinEnviarAlDetenerse(const std::string& reserva) {
    return "el servicio se detiene y " + reserva + " no se envía";
}

void Encolar(ServiciosHotel& servicios, Envio envio) noexcept {
    try {
        const std::string reserva = "la reserva " + std::to_string(envio.reserva.numero);
        ColaTareas& cola = servicios.Envios();
        ColaTareas::Tarea tarea;
        tarea.ejecutar = [&servicios, envio] { Enviar(servicios, envio); };
        tarea.abandonar = [&servicios, reserva] {
            AvisarError(servicios.Log(), SinEnviarAlDetenerse(reserva));
        };
        if (cola.Encolar(std::move(tarea))) return;
        AvisarError(servicios.Log(), cola.Deteniendo() ? SinEnviarAlDetenerse(reserva)
                                                       : "demasiados envíos pendientes; " +
                                                             reserva + " no se envía");
    } catch (const std::exception& e) {
        AvisarError(servicios.Log(), e.what());
    }
}

}  // namespace

void ActualizarChannel(ServiciosHotel& servicios, int reserva, bool provisional) noexcept {
    if (reserva == 0) return;
    Encolar(servicios, {std::nullopt, {reserva, provisional}});
}

void ActualizarChannel(ServiciosHotel& servicios, db::ConnectParams bd, int reserva) noexcept {
    if (reserva == 0) return;
    Encolar(servicios, {std::move(bd), {reserva, false}});
}

}  // namespace vivi::channel
