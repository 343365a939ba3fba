#include "staff/actualizar/actualizar_reserva.h"

#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/service/llamada.h"
#include "staff/actualizar/cabecera_actualizada.h"
#include "staff/actualizar/habitaciones_actualizadas.h"
#include "staff/marco/marco_mobile.h"
#include "staff/reservas/datos_reserva.h"
#include "staff/reservas/escritura_reserva.h"
#include "staff/reservas/estancias_reserva.h"
#include "staff/sesion/conexiones.h"

namespace vivi::staff {
namespace {

constexpr std::string_view kErrorActualizando = "Error actualizando la reserva en Vestora: ";
constexpr std::string_view kErrorActualizandoLog = "Error actualizando reserva: ";
constexpr std::string_view kNoDisponible =
    "alguna habitación no está disponible en estos momentos.";

// Rewriting a reservation needs the right to modify reservations.
const MarcoMobile kPermisoActualizar{.acceso = Acceso::A,
                                     .columna = &TUsuario::PRESERVAS,
                                     .bit = TUsuario::PermisoModificar,
                                     .rechazo = "No tiene permiso para editar reservas",
                                     .lanzado = "No tiene permiso para editar reservas",
                                     .forma = Simple{kErrorActualizandoLog}};

// What the update writes, read and checked whole before anything is written (its stays and
// size already checked).
struct Actualizacion {
    int numero = 0;
    std::string texto;  // RESERVA_ as the record holds it, for the log lines
    CabeceraReservaMobile cabecera;
    std::vector<DepositoReservaMobile> depositos;
    std::vector<HabitacionReservaMobile> habitaciones;
    std::vector<webres::HabitacionHotel> hotel;  // the rooms as the hotel has them
};

Actualizacion LeerActualizacion(LlamadaMobile& l, const http::Json& datos) {
    Actualizacion a;
    a.cabecera = LeerCabeceraReserva(datos);
    a.texto = TextoReserva(datos, "RESERVA_");
    a.numero = EnteroReserva(datos, "RESERVA_");
    a.depositos = LeerDepositosReserva(datos);
    a.hotel = HabitacionesDelHotelReserva(l, datos);
    for (const http::Json* h : HabitacionesDe(datos)) {
        a.habitaciones.push_back(LeerHabitacionReserva(*h));
    }
    NombrarComoElHotel(a.habitaciones, a.hotel);
    return a;
}

// The caller holds the booking lock.
void Actualizar(LlamadaMobile& l, const Actualizacion& a, const TitularEnviado& enviado,
                const TitularReserva& titular) {
    ActualizarCabeceraReserva(l, a.numero, a.texto, a.cabecera, enviado, titular);
    const std::vector<LineaGuardada> guardadas = LeerLineasGuardadas(l, a.numero);
    const DestinoLineas destino = EmparejarLineas(a.habitaciones, guardadas);
    if (!HabitacionesLibresActualizacion(l, a.numero, a.habitaciones, a.hotel, guardadas,
                                         destino)) {
        throw ErrorMobile(kNoDisponible);
    }
    ReemplazarDepositosReserva(l, a.numero, a.depositos);
    ActualizarHabitacionesReserva(l, a.numero, a.texto, a.habitaciones, guardadas, destino);
}

}  // namespace

bool ActualizarReserva(http::CallContext& ctx, const http::JsonValue& DatosReserva,
                       std::string& error) {
    Logger& log = LlamadaDe(ctx).Log();
    // Let go on the way out, once the update has committed or been discarded.
    ColaEnvios::Retenido envio;
    std::optional<TVivizodOvoSessionData> datos;
    try {
        datos.emplace(log, CarpetasDeLlamada(ctx), PoolsDeLlamada(ctx));
        if (!AbrirBDConPermiso(ctx, *datos, kPermisoActualizar, error, log)) return false;
        LlamadaMobile l(ctx, *datos, log);
        const TitularEnviado enviado = LeerTitularEnviado(DatosReserva.value);
        const TitularReserva titular = BuscarTitularReserva(l, enviado);

        std::optional<std::string> fallo;
        {
            // From the check of the rooms' nights to the commit, no other booking of the
            // service can take them. A record refused for its stays or its size neither
            // waits for the lock nor holds it.
            std::unique_lock cerrojo(l.CerrojoReservas(), std::defer_lock);
            try {
                ComprobarEstanciasReserva(LlamadaDe(ctx).Ini(), DatosReserva.value);
                cerrojo.lock();
                const Actualizacion a = LeerActualizacion(l, DatosReserva.value);
                Actualizar(l, a, enviado, titular);
                // Added rooms and longer stays take nights: one push of the reservation as
                // it is now stored, whatever changed, and it says all that a push per
                // removed room would.
                envio = AnotarEnvioReserva(l, a.numero);
                l.Commit();
            } catch (const std::exception& e) {
                DescartarPendiente(*datos);
                fallo = e.what();
            }
        }
        if (fallo) {
            error = std::string(kErrorActualizando) + *fallo;
            log.EscribirLog(kError, error);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        if (datos) DescartarPendiente(*datos);
        error = std::string(kErrorActualizando) + e.what();
        log.EscribirLog(kError, std::string(kErrorActualizandoLog) + e.what());
        return false;
    }
}

}  // namespace vivi::staff
