/*
 * Invoices the stay of a provisional reservation. Facturar rejects other kinds and unknown
 * reservations, then draws the invoice number and VAT rate under CerrojoReservas. Escribir inserts
 * the header and, for each billable detail, the lines LineasDetalle builds for it, and marks each
 * detail with the first of its lines. The whole is committed through ComprobacionFactura or rolled
 * back.
 */
#include "billing/facturas/facturar_estancia.h"

#include <mutex>

#include "billing/facturas/lineas_estancia.h"
#include "billing/facturas/numeracion.h"
#include "billing/facturas/registros_factura.h"
#include "catalog/tarifas/precio_estancia.h"
#include "core/db/error.h"
#include "core/db/query.h"
#include "core/service/llamada.h"
#include "webres/records/localizador.h"

namespace vivi::billing {
namespace {

constexpr std::string_view kErrorNoSePuedeFacturar =
    "ERROR. ESTA RESERVA NO SE PUEDE FACTURAR POR ESTE MEDIO";
constexpr std::string_view kErrorFacturar = "ERROR. NO SE PUDO FACTURAR LA RESERVA";

constexpr std::string_view kMarcarDetalle =
    "UPDATE DETALLERESERVA_PROVISIONAL SET SERIEFAC_ = :SERIE, NUMFAC_ = :NUMERO, "
    "LINFAC_ = :LINEA WHERE RESERVAPROV_ = :RESERVA AND NUMERO_ = :DETALLE";

struct Estancia {
    int reserva = 0;
    TDateTime fecha = 0;
    int tarifa = 0;
    int forma_pago = 0;
    double total = 0;
    double deposito = 0;
};

// The marking query already carries SERIE, RESERVA and DETALLE. This binds the invoice number and
// line, then runs the update.
void MarcarDetalle(db::Query& marca, int numero, int linea) {
    marca.SetInteger("NUMERO", numero);
    marca.SetInteger("LINEA", linea);
    marca.Execute();
}

void Escribir(db::Transaction& tx, const Estancia& e, const ReservaFacturada& reserva, int numero,
              double porcentaje) {
    // The header totals come from the caller, not from the lines. The gross ImporteTotal is split
    // into base and VAT, and the deposit goes in as the advance.
    const ImporteDesglosado importe = DesglosarIVA(e.total, porcentaje);
    InsertarCabeceraFactura(tx, CabeceraFactura{.numero = numero,
                                                .fecha = e.fecha,
                                                .cliente = reserva.cliente,
                                                .entrada = reserva.entrada,
                                                .salida = reserva.salida,
                                                .tarjeta = reserva.tarjeta,
                                                .forma_pago = e.forma_pago,
                                                .tarifa = e.tarifa,
                                                .base = importe.neto,
                                                .iva = importe.iva,
                                                .total = e.total,
                                                .anticipo = e.deposito});

    db::Query marca(tx);
    marca.Add(kMarcarDetalle);
    marca.SetString("SERIE", kSerieFacturas);
    marca.SetInteger("RESERVA", e.reserva);
    int linea = 0;
    for (const DetalleFacturable& d : LeerDetallesFacturables(tx, e.reserva)) {
        const auto lineas = LineasDetalle(d, e.reserva, numero, linea, porcentaje);
        for (const LineaFactura& l : lineas) InsertarLineaFactura(tx, l);
        marca.SetInteger("DETALLE", d.numero);
        // Each detail is marked with linea, the number LineasDetalle was given as the start of
        // that detail's group.
        MarcarDetalle(marca, numero, linea);
        linea += static_cast<int>(lineas.size());
    }
}

}  // namespace

std::string Facturar(http::CallContext& ctx, int CodReserva, const std::string& TipoRes,
                     http::DateTimeArg FechaFactura, int CodTarifa, int FormaPago,
                     double ImporteTotal, double deposito) {
    // The kind is checked before any database read, so a firm reservation costs no query.
    if (!webres::EsProvisional(TipoRes)) return std::string(kErrorNoSePuedeFacturar);
    const Estancia e{.reserva = CodReserva,
                     .fecha = FechaFactura.value,
                     .tarifa = CodTarifa,
                     .forma_pago = FormaPago,
                     .total = ImporteTotal,
                     .deposito = deposito};
    Llamada& l = LlamadaDe(ctx);
    // An invoice for a reservation that does not exist would spend a number of the series
    // on a customer 0 with no stay: refused before a number is drawn.
    const auto reserva = LeerReservaFacturada(l.Tx(), e.reserva, /*provisional=*/true);
    if (!reserva) return std::string(kErrorFacturar);

    // As in FacturarAnulacion, the lock spans the number, the writes and the commit or rollback.
    std::lock_guard cerrojo(l.CerrojoReservas());
    const int numero = GetSiguienteNumeroFactura(l.Tx());
    const double porcentaje = catalog::GetPorcentajeIVA(l.Tx());
    try {
        Escribir(l.Tx(), e, *reserva, numero, porcentaje);
        l.Commit(ComprobacionFactura(numero, reserva->cliente));
    } catch (const db::DbError&) {
        l.Rollback();
        return std::string(kErrorFacturar);
    } catch (...) {
        l.Rollback();  // before another call may draw a number
        throw;
    }
    return IdentificadorFactura(numero);
}

}  // namespace vivi::billing
