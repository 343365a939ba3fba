/*
 * Lists a customer's reservations, read by LeerReservasCliente within the call's transaction. They
 * come either as text lines (a header record followed by one group per detail) or as JSON arrays
 * of a header object followed by one object per detail. Both forms carry the same values, and both
 * write amounts with the default FormatoNumeros.
 */
#include "webres/reservas_cliente/reservas_cliente.h"

#include "catalog/forms/registro_texto.h"
#include "catalog/forms/respuesta_json.h"
#include "core/service/llamada.h"
#include "webres/records/localizador.h"
#include "webres/reservas_cliente/reservas_listadas.h"

namespace vivi::webres {
namespace {

using catalog::FormatoNumeros;

// Amounts of these lists are written with the call's own separator.
constexpr FormatoNumeros kFormato{};

// These are the JSON keys of the detail flags, indexed by each flag's position in
// DetalleListado::indicadores. There must be one entry for every flag a detail carries, in the
// order LeerDetalle fills them; the NINO flag is written as SUPLEMENTO_NINO.
constexpr std::string_view kClavesIndicadores[] = {
    "SUPLETORIO",     "USO_INDIVIDUAL",  "CUNA", "MASCOTA", "TERCER_HUESPED",
    "CUARTO_HUESPED", "SUPLEMENTO_NINO",
};

}  // namespace

// The header record and each detail group are built separately. The groups from
// ListaRegistrosTexto are appended right after the header's text.
std::string LineaReserva(const ReservaListada& r, catalog::FormatoNumeros formato) {
    catalog::RegistroTexto cabecera(formato);
    cabecera.Texto(r.tipo)
        .Entero(r.numero)
        .Texto(r.localizador)
        .Texto(r.titular)
        .Texto(r.telefono)
        .Fecha(r.fecha_reserva)
        .Fecha(r.entrada)
        .Fecha(r.salida)
        .Importe(r.deposito)
        .Texto(r.plazo_anulacion)
        .Importe(r.importe_anulacion);
    catalog::ListaRegistrosTexto detalles;
    for (const DetalleListado& d : r.detalles) {
        catalog::RegistroTexto grupo(formato);
        grupo.Texto(d.habitacion).Texto(d.regimen).Fecha(d.entrada).Fecha(d.salida);
        // Flags are written in the order they were read. Each detail ends with the reservation's
        // state, so every detail of a cancelled reservation carries "A".
        for (const std::string& indicador : d.indicadores) grupo.Texto(indicador);
        grupo.Entero(d.cant_sup_nino)
            .Entero(d.comensales)
            .Entero(d.num_ninos)
            .Entero(d.num_adultos)
            .Importe(d.precio)
            .Texto(r.estado);
        detalles.Agregar(grupo.Str());
    }
    return cabecera.Str() + detalles.Str();
}

namespace {

catalog::ArrayJSON ArrayReserva(const ReservaListada& r) {
    catalog::ObjetoJSON cabecera(kFormato);
    cabecera.Entero("NUM_RESERVA_", r.numero)
        .Texto("TIPO_RESERVA", r.tipo)
        .Texto("LOCALIZADOR", r.localizador)
        .Texto("TITULAR", r.titular)
        .Texto("TELEFONO", r.telefono)
        .Fecha("FECHA_RESERVA", r.fecha_reserva)
        .Fecha("FECHA_ENTRADA", r.entrada)
        .Fecha("FECHA_SALIDA", r.salida)
        .Importe("DEPOSITO", r.deposito)
        .Importe("IMPORTE_ANULACION", r.importe_anulacion)
        .Texto("PLAZO_ANULACION", r.plazo_anulacion);
    catalog::ArrayJSON reserva;
    reserva.Agregar(std::move(cabecera));
    // A provisional reservation's detail names a room type and a firm one names the room, so the
    // key follows the kind.
    const std::string_view clave_habitacion =
        EsProvisional(r.tipo) ? "TIPO_HABITACION" : "HABITACION";
    for (const DetalleListado& d : r.detalles) {
        catalog::ObjetoJSON detalle(kFormato);
        detalle.Texto(clave_habitacion, d.habitacion)
            .Texto("REGIMEN", d.regimen)
            .Fecha("FECHA_ENTRADA", d.entrada)
            .Fecha("FECHA_SALIDA", d.salida);
        for (size_t i = 0; i < d.indicadores.size(); ++i)
            detalle.Texto(kClavesIndicadores[i], d.indicadores[i]);
        detalle.Entero("CANTIDAD_SUPLEMENTOS_NINO", d.cant_sup_nino)
            .Entero("COMENSALES", d.comensales)
            .Entero("NUMERO_NINOS", d.num_ninos)
            .Entero("NUMERO_ADULTOS", d.num_adultos)
            .Importe("PRECIO_DETALLE", d.precio)
            .Texto("ESTADO", r.estado);
        reserva.Agregar(std::move(detalle));
    }
    return reserva;
}

}  // namespace

http::StringList GetReservasCliente(http::CallContext& ctx, int CodCli) {
    http::StringList lista;
    for (const ReservaListada& r : LeerReservasCliente(LlamadaDe(ctx).Tx(), CodCli))
        lista.lines.push_back(LineaReserva(r, kFormato));
    return lista;
}

std::string GetReservasClienteJSON(http::CallContext& ctx, int CodCli) {
    catalog::RespuestaJSON respuesta("RESERVAS");
    // Both methods build from the same LeerReservasCliente result, so they list the same
    // reservations in the same order.
    for (const ReservaListada& r : LeerReservasCliente(LlamadaDe(ctx).Tx(), CodCli))
        respuesta.Agregar(ArrayReserva(r));
    return respuesta.Str();
}

}  // namespace vivi::webres
