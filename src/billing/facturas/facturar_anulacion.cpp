/*
 * Invoices a reservation's cancellation fee. FacturarAnulacion first checks that the reservation
 * exists. Under CerrojoReservas it then draws the next invoice number and the VAT rate, and
 * Escribir writes a header, one line and the reservation's invoice mark in the call's transaction.
 * The work is either committed through ComprobacionFactura or rolled back as a whole on any
 * failure.
 */
#include "billing/facturas/facturar_anulacion.h"

#include <mutex>

#include "billing/facturas/numeracion.h"
#include "billing/facturas/registros_factura.h"
#include "catalog/tarifas/precio_estancia.h"
#include "core/db/error.h"
#include "core/db/query.h"
#include "core/service/llamada.h"
#include "webres/records/localizador.h"

namespace vivi::billing {
namespace {

constexpr std::string_view kErrorFacturarAnulacion =
    "ERROR. NO SE PUDO FACTURAR LA ANULACIÓN DE LA RESERVA";
constexpr std::string_view kConceptoProvisional = "Gastos de anulación de la reserva provisional ";
constexpr std::string_view kConceptoFirme = "Gastos de anulación de la reserva ";

constexpr std::string_view kMarcarProvisional =
    "UPDATE RESERVA_PROVISIONAL SET SERIEFAC_ANULACION = :SERIE, NUMFAC_ANULACION = :NUMERO, "
    "LINFAC_ANULACION = 0 WHERE RESERVAPROV_ = :RESERVA";
constexpr std::string_view kMarcarFirme =
    "UPDATE RESERVA_VESTORA SET SERIEFAC_ANULACION = :SERIE, NUMFAC_ANULACION = :NUMERO, "
    "LINFAC_ANULACION = 0 WHERE RESERVA_ = :RESERVA";

struct Anulacion {
    int reserva = 0;
    bool provisional = false;
    double importe = 0;
    TDateTime fecha = 0;
    int tarifa = 0;
    int forma_pago = 0;
};

// Writes the invoice under `numero`; false when the reservation is gone by now.
bool Escribir(db::Transaction& tx, const Anulacion& a, const ReservaFacturada& reserva, int numero,
              double porcentaje) {
    // The fee arrives VAT included. DesglosarIVA splits it into the net base and the VAT at the
    // drawn rate, while the header keeps the original gross amount as its total.
    const ImporteDesglosado importe = DesglosarIVA(a.importe, porcentaje);
    CabeceraFactura cabecera{.numero = numero,
                             .fecha = a.fecha,
                             .cliente = reserva.cliente,
                             .entrada = reserva.entrada,
                             .salida = reserva.salida,
                             .tarjeta = reserva.tarjeta,
                             .forma_pago = a.forma_pago,
                             .tarifa = a.tarifa,
                             .base = importe.neto,
                             .iva = importe.iva,
                             .total = a.importe,
                             .anticipo = std::nullopt};
    InsertarCabeceraFactura(tx, cabecera);

    // kConceptoProvisional or kConceptoFirme, followed by the reservation code as SieteCifras
    // writes it.
    const std::string concepto =
        std::string(a.provisional ? kConceptoProvisional : kConceptoFirme) + SieteCifras(a.reserva);
    // This is the invoice's only line: number 0, one unit, at the net amount. It matches
    // LINFAC_ANULACION = 0 in the mark.
    InsertarLineaFactura(tx, LineaFactura{.numero_factura = numero,
                                          .linea = 0,
                                          .concepto = concepto,
                                          .unidades = 1,
                                          .precio = importe.neto,
                                          .iva = porcentaje,
                                          .subtotal = importe.neto,
                                          .reserva_provisional = std::nullopt,
                                          .numero_detalle = std::nullopt});

    db::Query marca(tx);
    marca.Add(a.provisional ? kMarcarProvisional : kMarcarFirme);
    marca.SetString("SERIE", kSerieFacturas);
    marca.SetInteger("NUMERO", numero);
    marca.SetInteger("RESERVA", a.reserva);
    // The mark updates the reservation row itself. Zero rows touched means the reservation was
    // deleted after LeerReservaFacturada read it, and the caller then rolls back the header and
    // line already inserted.
    return marca.Execute() > 0;
}

}  // namespace

std::string FacturarAnulacion(http::CallContext& ctx, int CodReserva, const std::string& TipoRes,
                              double Importe, http::DateTimeArg FechaFactura, int CodTarifa,
                              int FormaPago) {
    const Anulacion a{.reserva = CodReserva,
                      .provisional = webres::EsProvisional(TipoRes),
                      .importe = Importe,
                      .fecha = FechaFactura.value,
                      .tarifa = CodTarifa,
                      .forma_pago = FormaPago};
    Llamada& l = LlamadaDe(ctx);
    // An invoice for a reservation that does not exist would spend a number of the series
    // on a customer 0 with no stay: refused before a number is drawn.
    const auto reserva = LeerReservaFacturada(l.Tx(), a.reserva, a.provisional);
    if (!reserva) return std::string(kErrorFacturarAnulacion);

    // The lock is held until the function returns. Drawing the number, the writes and the commit
    // or rollback therefore all finish before another holder of this lock draws a number.
    std::lock_guard cerrojo(l.CerrojoReservas());
    const int numero = GetSiguienteNumeroFactura(l.Tx());
    const double porcentaje = catalog::GetPorcentajeIVA(l.Tx());
    try {
        if (!Escribir(l.Tx(), a, *reserva, numero, porcentaje)) {
            l.Rollback();
            return std::string(kErrorFacturarAnulacion);
        }
        l.Commit(ComprobacionFactura(numero, reserva->cliente));
    } catch (const db::DbError&) {
        // A refusal from the database rolls back everything written since the number was drawn,
        // and the call answers with the error text instead of throwing.
        l.Rollback();
        return std::string(kErrorFacturarAnulacion);
    } catch (...) {
        l.Rollback();  // before another call may draw a number
        throw;
    }
    return IdentificadorFactura(numero);
}

}  // namespace vivi::billing
