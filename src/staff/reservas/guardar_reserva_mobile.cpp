#include "staff/reservas/guardar_reserva_mobile.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/codigo_libre.h"
#include "core/service/llamada.h"
#include "webres/guardar/cabecera_web.h"
#include "staff/codigos/primer_codigo_libre_mobile.h"
#include "staff/marco/marco_mobile.h"
#include "staff/reservas/datos_reserva.h"
#include "staff/reservas/disponibilidad_reserva.h"
#include "staff/reservas/escritura_reserva.h"
#include "staff/reservas/estancias_reserva.h"
#include "staff/sesion/conexiones.h"

namespace vivi::staff {
namespace {

constexpr std::string_view kErrorGuardando = "Error guardando reserva: ";
constexpr std::string_view kErrorInsertando = "Error insertando la reserva en Vestora: ";
constexpr std::string_view kNoDisponible =
    "alguna habitación no está disponible en estos momentos.";
constexpr std::string_view kSinHabitaciones = "la reserva no tiene habitaciones.";

// A new reservation needs the right to add reservations.
const MarcoMobile kPermisoGuardar{.acceso = Acceso::A,
                                  .columna = &TUsuario::PRESERVAS,
                                  .bit = TUsuario::PermisoAnadir,
                                  .rechazo = "No tiene permiso para guardar nuevas reservas.",
                                  .lanzado = "No tiene permiso para guardar nuevas reservas.",
                                  .forma = Simple{kErrorGuardando}};

// A failure of one stage of the save, with the text that introduces its message.
class FalloGuardado : public std::runtime_error {
  public:
    FalloGuardado(std::string_view prefijo, const std::exception& e)
        : std::runtime_error(std::string(prefijo) + e.what()) {}
};

// Steps up to the holder: nothing is written that the commit would keep apart from the
// booking source, which goes with the rest when the save fails.
struct Preparado {
    int procedencia = 0;
    TitularReserva titular;
    std::vector<webres::HabitacionHotel> habitaciones;  // as the hotel's room table has them
};

// Before the booking lock: a reservation refused for its shape or its size must not wait
// for the lock, nor hold it.
void Comprobar(LlamadaMobile& l, const http::Json& datos) {
    if (HabitacionesDe(datos).empty()) throw ErrorMobile(kSinHabitaciones);
    ComprobarEstanciasReserva(LlamadaDe(l.Ctx()).Ini(), datos);
}

// The caller holds the booking lock.
Preparado Preparar(LlamadaMobile& l, const http::Json& datos) {
    Preparado p;
    p.habitaciones = HabitacionesDelHotelReserva(l, datos);
    if (!HabitacionesLibresReserva(l, datos, p.habitaciones)) throw ErrorMobile(kNoDisponible);
    p.procedencia = ProcedenciaVestoraMobile(l);
    p.titular = BuscarTitularReserva(l, LeerTitularEnviado(datos));
    return p;
}

// The number and every write, committed together, the push to the channel manager
// journalled just before; gives the number.
int Escribir(LlamadaMobile& l, const http::Json& datos, const Preparado& p,
             ColaEnvios::Retenido& envio) {
    DatosReserva reserva = LeerDatosReserva(datos);
    NombrarComoElHotel(reserva.habitaciones, p.habitaciones);
    std::string localizador;
    const int numero = InsertarConCodigoLibre(
        [&](int desde) { return PrimerCodigoLibreReservaMobile(l.Ctx(), desde); },
        [&](int libre) {
            localizador = InsertarCabeceraReserva(l, libre, reserva, p.titular, p.procedencia);
        });
    InsertarDepositosReserva(l, numero, reserva.depositos);
    for (const HabitacionReservaMobile& h : reserva.habitaciones) {
        InsertarHabitacionReserva(l, numero, h);
    }
    envio = AnotarEnvioReserva(l, numero);
    l.Commit(webres::ComprobacionCabecera(numero, /*firme=*/true, localizador));
    return numero;
}

int Guardar(LlamadaMobile& l, const http::Json& datos, ColaEnvios::Retenido& envio) {
    std::unique_lock<std::mutex> cerrojo(l.CerrojoReservas(), std::defer_lock);
    Preparado p;
    try {
        Comprobar(l, datos);
        cerrojo.lock();
        p = Preparar(l, datos);
    } catch (const std::exception& e) {
        throw FalloGuardado(kErrorGuardando, e);
    }
    try {
        return Escribir(l, datos, p, envio);
    } catch (const std::exception& e) {
        throw FalloGuardado(kErrorInsertando, e);
    }
}

}  // namespace

bool GuardarReservaMobile(http::CallContext& ctx, const http::JsonValue& DatosReserva,
                          std::string& error) {
    Logger& log = LlamadaDe(ctx).Log();
    // Let go on the way out, once the save has committed or been discarded.
    ColaEnvios::Retenido envio;
    std::optional<TVivizodOvoSessionData> datos;
    try {
        datos.emplace(log, CarpetasDeLlamada(ctx), PoolsDeLlamada(ctx));
        if (!AbrirBDConPermiso(ctx, *datos, kPermisoGuardar, error, log)) return false;
        LlamadaMobile l(ctx, *datos, log);
        Guardar(l, DatosReserva.value, envio);
        return true;
    } catch (const FalloGuardado& e) {
        if (datos) DescartarPendiente(*datos);
        error = e.what();
    } catch (const std::exception& e) {
        if (datos) DescartarPendiente(*datos);
        error = std::string(kErrorGuardando) + e.what();
    }
    log.EscribirLog(kError, error);
    return false;
}

}  // namespace vivi::staff
