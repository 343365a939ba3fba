#include "webres/guardar/guardar_reserva.h"

#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "catalog/forms/formatos.h"
#include "channel/push/actualizar_channel.h"
#include "core/records/codigo_libre.h"
#include "core/service/llamada.h"
#include "webres/guardar/cabecera_web.h"
#include "webres/guardar/cliente_reserva.h"
#include "webres/guardar/guardar_detalles.h"
#include "webres/guardar/observaciones_cliente.h"
#include "webres/guardar/primer_codigo_libre.h"
#include "webres/guardar/procedencia_web.h"
#include "webres/records/datos_cliente.h"
#include "webres/records/localizador.h"

namespace vivi::webres {
namespace {

// The booking engine writes its amounts with ",", whatever any other call is doing.
constexpr catalog::FormatoNumeros kFormatoMotor{','};

struct ReservaGuardada {
    int numero = 0;
    bool firme = false;
    std::string localizador;
};

// The customer step: who the reservation is booked on.
struct ClienteReserva {
    DatosCliente datos;         // as sent; all empty without a record
    std::optional<int> codigo;  // CLIENTE_ of the header, NULL when none
    bool generico = false;
};

ClienteReserva Cliente(Llamada& l, const std::string& datos_cliente) {
    ClienteReserva c;
    const int generico = l.Ini().ClienteGenerico();
    c.generico = generico > 0;
    if (c.generico) c.codigo = generico;
    if (datos_cliente.empty()) return c;
    // Read in both modes, so a malformed record fails the save either way.
    c.datos = LeerDatosCliente(datos_cliente);
    if (c.generico) {
        l.Log().EscribirLog(kInfo, "Usando cliente genérico para reservas web ");
    } else {
        c.codigo = ClienteDeReserva(l.Tx(), l.Log(), c.datos);
    }
    return c;
}

DatosCabecera Cabecera(const ServiceSettings& ini, const ClienteReserva& cliente,
                       const CabeceraReserva& cab) {
    DatosCabecera d;
    d.cliente = cliente.codigo;
    d.email = cliente.datos.email;
    d.estado_reserva = ini.EstadoReserva();
    if (cliente.generico) {
        // The customer's own data are kept in the remarks: the header names the generic one.
        d.titular = ini.NombreClienteGenerico();
        std::string obs = ObservacionesClienteGenerico(cliente.datos);
        if (!cab.observaciones.empty()) {
            obs += "\r\n Observaciones de la reserva: " + cab.observaciones;
        }
        d.observaciones = std::move(obs);
    } else {
        d.titular = cab.titular;
        if (!cab.observaciones.empty()) {
            d.observaciones = "Observaciones de la reserva: " + cab.observaciones;
        }
    }
    return d;
}

// Everything of the save that must commit whole. Throws on any error; answers nullopt
// when a detail found no room (the saver has logged why). Runs under the booking lock.
// envio: the reservation's push to the channel manager, journalled just before the commit.
std::optional<ReservaGuardada> Guardar(Llamada& l, const std::string& cabecera,
                                       const std::string& datos_cliente,
                                       const std::string& detalles, ColaEnvios::Retenido& envio) {
    db::Transaction& tx = l.Tx();
    const ServiceSettings& ini = l.Ini();
    ComprobarDetallesReserva(ini, detalles, kFormatoMotor);
    const int procedencia = ProcedenciaWeb(tx);
    const ClienteReserva cliente = Cliente(l, datos_cliente);
    // Without a header the lines would belong to no reservation.
    if (cabecera.empty()) throw std::runtime_error("La reserva no tiene cabecera");
    const CabeceraReserva cab = LeerCabeceraReserva(cabecera, kFormatoMotor);

    ReservaGuardada r;
    r.firme = ini.AsignarHabitacion();
    DatosCabecera datos = Cabecera(ini, cliente, cab);
    datos.firme = r.firme;
    datos.procedencia = procedencia;
    r.numero = InsertarConCodigoLibre(
        [&](int desde) { return GetPrimerCodigoLibreReserva(tx, r.firme, desde); },
        [&](int numero) {
            datos.numero = numero;
            r.localizador = InsertarCabeceraReserva(tx, cab, datos);
        });
    l.Log().EscribirLog(kInfo, "Generada cabecera de reserva con localizador " + r.localizador);

    DestinoDetalles destino;
    destino.numero = r.numero;
    destino.tipo = r.firme ? kConHabitacion : kSinHabitacion;
    destino.reescribiendo = false;
    destino.asignar = r.firme;
    destino.formato = kFormatoMotor;
    if (!GuardarDetallesReserva(tx, ini, l.Log(), destino, detalles)) return std::nullopt;
    envio = channel::AnotarEnvio(l.Servicios(), r.numero, !r.firme);
    l.Commit(ComprobacionCabecera(r.numero, r.firme, r.localizador));
    l.Log().EscribirLog(kInfo, "Reserva guardada con éxito. Localizador: " + r.localizador);
    return r;
}

void Deshacer(Llamada& l) {
    try {
        l.Rollback();
    } catch (const std::exception&) {
        // The connection is gone; the server has discarded the work already.
    }
}

}  // namespace

std::string GuardarReserva(http::CallContext& ctx, const std::string& cabecera,
                           const std::string& datos_cliente, const std::string& detalles) {
    Llamada& l = LlamadaDe(ctx);
    // Let go once the save has committed or rolled back, before the answer leaves.
    ColaEnvios::Retenido envio;
    std::optional<ReservaGuardada> guardada;
    {
        std::lock_guard cerrojo(l.CerrojoReservas());
        try {
            guardada = Guardar(l, cabecera, datos_cliente, detalles, envio);
            if (!guardada) Deshacer(l);
        } catch (const std::exception& e) {
            Deshacer(l);
            l.Log().EscribirLog(
                kError, std::string("No se ha podido guardar la reserva. Error: ") + e.what());
            guardada.reset();
        }
    }
    envio.Soltar();
    if (!guardada) return std::string(kErrorGuardarReserva);
    return guardada->localizador;
}

}  // namespace vivi::webres
