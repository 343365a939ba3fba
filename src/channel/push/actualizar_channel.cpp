#include "channel/push/actualizar_channel.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "channel/push/ajustes_channel.h"
#include "channel/push/comprobar_disponibilidad.h"
#include "core/db/query.h"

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
    ChannelManagerClient client(servicios.Log(), LeerAjustesChannel(servicios.Ini().IniServicio()));
    ComprobarDisponibilidadChannel(servicios.Log(), client, tx, cuenta.credenciales, reserva,
                                   cuenta.id_hotel);
}

void Actualizar(ServiciosHotel& servicios, ReservaChannel reserva) {
    auto lease = servicios.PoolHotel().Acquire();
    db::TransactionParams solo_lectura;
    solo_lectura.read_only = true;
    db::Transaction tx(*lease, solo_lectura);
    ActualizarEn(servicios, tx, reserva);
}

void AvisarError(Logger& log, std::string_view detalle) {
    TrazaChannel(
        log, kError,
        "* Error al comprobar la disponibilidad del channel manager: " + std::string(detalle));
}

}  // namespace

void ActualizarChannel(ServiciosHotel& servicios, int reserva, bool provisional) noexcept {
    if (reserva == 0) return;
    try {
        Actualizar(servicios, {reserva, provisional});
    } catch (const std::exception& e) {
        AvisarError(servicios.Log(), e.what());
    } catch (...) {
        AvisarError(servicios.Log(), "error desconocido");
    }
}

void ActualizarChannel(ServiciosHotel& servicios, db::Transaction& tx, int reserva) noexcept {
    if (reserva == 0) return;
    try {
        ActualizarEn(servicios, tx, {reserva, false});
    } catch (const std::exception& e) {
        AvisarError(servicios.Log(), e.what());
    } catch (...) {
        AvisarError(servicios.Log(), "error desconocido");
    }
}

}  // namespace vivi::channel
