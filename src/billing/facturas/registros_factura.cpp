/*
 * Writes the header and lines of a series 1 invoice into FACTURA_VESTORA and LINEAFACTURA_VESTORA.
 * It also builds a commit check that finds a stored invoice again, and reads the reservation and
 * customer data an invoice needs. The header and its lines share the series and the invoice
 * number, so the caller gives each LineaFactura the number of its CabeceraFactura. The fixed
 * columns are literals in the statements, and only the named parameters come from the structs.
 */
#include "billing/facturas/registros_factura.h"

#include <span>
#include <type_traits>

#include "billing/facturas/numeracion.h"
#include "core/db/query.h"

namespace vivi::billing {
namespace {

// The column list and the VALUES list must stay aligned position by position. Every column from
// DTO onward except IMPORTETOTAL and ANTICIPO takes a literal rather than a field of
// CabeceraFactura.
constexpr std::string_view kInsertCabecera[] = {
    "INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_, TIPO, FECHA, CLIENTE_, FECHAIN, FECHAOUT,",
    "NTARJETA, FORMAPAGO_, TARIFA_, BASE, IVA, DTO, IMPORTETOTAL, ANTICIPO, PAGADO, VALIDADO,",
    "RECTIFICADA, SERRECTIFICADA, NPERSONAS, CRITERIOCAJA)",
    "VALUES (:SERIE_, :FACTURA_, 'R', :FECHA, :CLIENTE_, :FECHAIN, :FECHAOUT, :NTARJETA,",
    ":FORMAPAGO_, :TARIFA_, :BASE, :IVA, 0, :IMPORTETOTAL, :ANTICIPO, 'N', 'N', 'N', '1', 0,",
    "'N')",
};

// DTO_LIN and CC are literals. The remaining values come from LineaFactura.
constexpr std::string_view kInsertLinea[] = {
    "INSERT INTO LINEAFACTURA_VESTORA (LINEAF_, SERIE_, FACTURA_, CONCEPTO, UNIDADES, PRECIO,",
    "IVA, DTO_LIN, SUBTOTAL, CC, RESERVAPROV_, NUMDETALLE_)",
    "VALUES (:LINEAF_, :SERIE_, :FACTURA_, :CONCEPTO, :UNIDADES, :PRECIO, :IVA, 0, :SUBTOTAL,",
    "'7000000000', :RESERVAPROV_, :NUMDETALLE_)",
};

// Matching the customer too means a number held by another customer's invoice is not taken as this
// one.
constexpr std::string_view kBuscarFactura =
    "SELECT FACTURA_ FROM FACTURA_VESTORA WHERE SERIE_ = :SERIE_ AND FACTURA_ = :FACTURA_ "
    "AND CLIENTE_ = :CLIENTE_";

// Both statements select the same four columns under the same names, so LeerReservaFacturada reads
// either result alike. The inner join to CLIENTE yields no row when the customer is missing.
constexpr std::string_view kSelectProvisional[] = {
    "SELECT R.CLIENTE_, R.FECHAIN, R.FECHAOUT, C.NTARJETA FROM RESERVA_PROVISIONAL R",
    "JOIN CLIENTE C ON C.CLIENTE_ = R.CLIENTE_ WHERE R.RESERVAPROV_ = :NUMERO",
};
constexpr std::string_view kSelectFirme[] = {
    "SELECT R.CLIENTE_, R.FECHAIN, R.FECHAOUT, C.NTARJETA FROM RESERVA_VESTORA R",
    "JOIN CLIENTE C ON C.CLIENTE_ = R.CLIENTE_ WHERE R.RESERVA_ = :NUMERO",
};

}  // namespace

void InsertarCabeceraFactura(db::Transaction& tx, const CabeceraFactura& c) {
    db::Query q(tx);
    for (std::string_view l : kInsertCabecera) q.Add(l);
    q.SetString("SERIE_", kSerieFacturas);
    q.SetInteger("FACTURA_", c.numero);
    q.SetDate("FECHA", c.fecha);
    q.SetInteger("CLIENTE_", c.cliente);
    q.SetDate("FECHAIN", c.entrada);
    q.SetDate("FECHAOUT", c.salida);
    q.SetString("NTARJETA", c.tarjeta);
    q.SetInteger("FORMAPAGO_", c.forma_pago);
    q.SetInteger("TARIFA_", c.tarifa);
    q.SetFloat("BASE", c.base);
    q.SetFloat("IVA", c.iva);
    q.SetFloat("IMPORTETOTAL", c.total);
    q.SetFloat("ANTICIPO", c.anticipo);
    q.Execute();
}

// Number and customer are captured by value, so the check can still bind them after this call
// returns. Its label names the invoice as IdentificadorFactura writes it, for example "1/0000042".
db::CommitCheck ComprobacionFactura(int numero, int cliente) {
    return db::RowCheck("la factura " + IdentificadorFactura(numero), std::string(kBuscarFactura),
                        [numero, cliente](db::Query& q) {
                            q.SetString("SERIE_", kSerieFacturas);
                            q.SetInteger("FACTURA_", numero);
                            q.SetInteger("CLIENTE_", cliente);
                        });
}

void InsertarLineaFactura(db::Transaction& tx, const LineaFactura& l) {
    db::Query q(tx);
    for (std::string_view s : kInsertLinea) q.Add(s);
    q.SetInteger("LINEAF_", l.linea);
    q.SetString("SERIE_", kSerieFacturas);
    q.SetInteger("FACTURA_", l.numero_factura);
    q.SetString("CONCEPTO", l.concepto);
    q.SetInteger("UNIDADES", l.unidades);
    q.SetFloat("PRECIO", l.precio);
    q.SetFloat("IVA", l.iva);
    q.SetFloat("SUBTOTAL", l.subtotal);
    q.SetInteger("RESERVAPROV_", l.reserva_provisional);
    q.SetInteger("NUMDETALLE_", l.numero_detalle);
    q.Execute();
}

std::optional<ReservaFacturada> LeerReservaFacturada(db::Transaction& tx, int numero,
                                                     bool provisional) {
    db::Query q(tx);
    // The flag picks the provisional or the firm reservation statement. Both bind the reservation
    // number as :NUMERO.
    for (std::string_view l : provisional ? std::span(kSelectProvisional) : std::span(kSelectFirme))
        q.Add(l);
    q.SetInteger("NUMERO", numero);
    q.Open();
    // No row means either the reservation or its customer is missing. The two cases are not told
    // apart.
    if (q.Eof()) return std::nullopt;
    ReservaFacturada r;
    r.cliente = q.FieldByName("CLIENTE_").AsInteger();
    r.entrada = q.FieldByName("FECHAIN").AsOptionalDateTime();
    r.salida = q.FieldByName("FECHAOUT").AsOptionalDateTime();
    r.tarjeta = q.FieldByName("NTARJETA").AsString();
    return r;
}

}  // namespace vivi::billing
