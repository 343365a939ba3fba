/*
 * Reads every invoice of a customer, with its lines, as rows of typed values for the listings.
 * kCamposFactura and kCamposLinea pair each column with its format and JSON key, and LeerFila
 * walks a table over a query's current row. LeerFacturasCliente runs one query for the invoices
 * and reopens a second one per invoice for its lines.
 */
#include "billing/facturas/facturas_listadas.h"

#include "core/db/query.h"

namespace vivi::billing {

using enum Formato;

// This order is the field order of the text record: 29 entries matching the columns of
// kSelectFacturas. Each column must be one that query returns, because Leer looks it up by name.
// kOrdenJSONFactura indexes into this table and swaps 24 (DTO) with 25 (IMPORTETOTAL), so
// inserting an entry shifts those indices.
const std::vector<CampoListado> kCamposFactura = {
    {"SERIE_", kTexto, "SERIE"},
    {"FACTURA_", kEntero, "NUMERO"},
    {"CLIENTE_", kEntero, "CLIENTE"},
    {"DNI", kTexto, "DNI_CLIENTE"},
    {"NOMBRE", kTexto, "NOMBRE_CLIENTE"},
    {"APELLIDO1", kTexto, "APELLIDO_1_CLIENTE"},
    {"APELLIDO2", kTexto, "APELLIDO_2_CLIENTE"},
    {"DIRECCION", kTexto, "DIRECCION_CLIENTE"},
    {"POBLACION", kTexto, "POBLACION_CLIENTE"},
    {"CODPOSTAL", kTexto, "CODIGO_POSTAL_CLIENTE"},
    {"PROVINCIA", kTexto, "PROVINCIA_CLIENTE"},
    {"PAIS", kTexto, "PAIS_CLIENTE"},
    {"TLFFIJO", kTexto, "TF_FIJO_CLIENTE"},
    {"TLFMOVIL", kTexto, "TF_MOVIL_CLIENTE"},
    {"ENTIDAD", kEntero, "ENTIDAD_CLIENTE"},
    {"SUCURSAL", kEntero, "SUCURSAL_CLIENTE"},
    {"CUENTA_", kTexto, "CUENTA_CLIENTE"},
    {"FECHA", kFecha, "FECHA_FACTURA"},
    {"NTARJETA", kTexto, "TARJETA"},
    {"NUMEROBONO", kTexto, "BONO"},
    {"FORMAPAGO_", kEntero, "FORMA_PAGO"},
    {"TARIFA_", kEntero, "TARIFA"},
    {"BASE", kImporte, "PRECIO_BASE"},
    {"IVA", kImporte, "IMPORTE_IVA"},
    {"DTO", kImporte, "PORC_DESCUENTO"},
    {"IMPORTETOTAL", kImporte, "IMPORTE_TOTAL"},
    {"ANTICIPO", kImporte, "ANTICIPO"},
    {"PAGADO", kTexto, "FACTURA_PAGADA"},
    {"NPERSONAS", kEntero, "NUMERO_PERSONAS"},
};

// The JSON object names the total before the discount.
const std::vector<size_t> kOrdenJSONFactura = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                               10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                               20, 21, 22, 23, 25, 24, 26, 27, 28};

// Both shapes use this order. Each entry names a column of kSelectLineas.
const std::vector<CampoListado> kCamposLinea = {
    {"LINEAF_", kEntero, "NUMERO_LINEA"}, {"CONCEPTO", kTexto, "CONCEPTO"},
    {"UNIDADES", kEntero, "UNIDADES"},    {"PRECIO", kImporte, "PRECIO"},
    {"IVA", kImporte, "PORC_IVA"},        {"DTO_LIN", kImporte, "PORC_DESCUENTO"},
    {"SUBTOTAL", kImporte, "SUBTOTAL"},   {"COMENTARIO", kTexto, "COMENTARIO_LINEA"},
};

namespace {

// The customer must exist; a missing province or country only leaves its name empty, so a
// customer from abroad (no province) still sees their invoices.
constexpr std::string_view kSelectFacturas[] = {
    "SELECT F.SERIE_, F.FACTURA_, F.CLIENTE_, C.DNI, C.NOMBRE, C.APELLIDO1, C.APELLIDO2,",
    "C.DIRECCION, C.POBLACION, C.CODPOSTAL, P.PROVINCIA, S.PAIS, C.TLFFIJO, C.TLFMOVIL,",
    "C.ENTIDAD, C.SUCURSAL, C.CUENTA_, F.FECHA, F.NTARJETA, F.NUMEROBONO, F.FORMAPAGO_,",
    "F.TARIFA_, F.BASE, F.IVA, F.DTO, F.IMPORTETOTAL, F.ANTICIPO, F.PAGADO, F.NPERSONAS",
    "FROM FACTURA_VESTORA F",
    "JOIN CLIENTE C ON C.CLIENTE_ = F.CLIENTE_",
    "LEFT JOIN PROVINCIA P ON P.PROVINCIA_ = C.PROVINCIA_",
    "LEFT JOIN PAIS S ON S.PAIS_ = C.PAIS_",
    "WHERE F.CLIENTE_ = :CLIENTE_",
    "ORDER BY F.SERIE_ ASC, F.FACTURA_ ASC",
};

// Lines are ordered by LINEAF_, so they come back in the numbering the invoice writers gave them.
constexpr std::string_view kSelectLineas[] = {
    "SELECT LINEAF_, CONCEPTO, UNIDADES, PRECIO, IVA, DTO_LIN, SUBTOTAL, COMENTARIO",
    "FROM LINEAFACTURA_VESTORA WHERE SERIE_ = :SERIE_ AND FACTURA_ = :FACTURA_",
    "ORDER BY LINEAF_ ASC",
};

// A NULL date becomes 0, which the JSON writer turns into midnight's time. Integers are read as
// 64-bit whatever the column's type.
ValorListado Leer(const db::Query& q, const CampoListado& campo) {
    const db::Field f = q.FieldByName(campo.columna);
    ValorListado v;
    v.formato = campo.formato;
    // The switch has one case per Formato value. A new format needs a case here and in both
    // Agregar overloads.
    switch (campo.formato) {
        case kTexto:
            v.texto = f.AsString();
            break;
        case kEntero:
            v.entero = f.AsInt64();
            break;
        case kFecha:
            v.numero = f.IsNull() ? 0 : f.AsDateTime();
            break;
        case kImporte:
            v.numero = f.AsFloat();
            break;
    }
    return v;
}

std::vector<ValorListado> LeerFila(const db::Query& q, const std::vector<CampoListado>& campos) {
    std::vector<ValorListado> fila;
    fila.reserve(campos.size());
    for (const CampoListado& c : campos) fila.push_back(Leer(q, c));
    return fila;
}

}  // namespace

// The lines statement is built once and reopened for each invoice with that invoice's series and
// number, while the invoice cursor stays open. An invoice without lines keeps an empty list.
std::vector<FacturaListada> LeerFacturasCliente(db::Transaction& tx, int cliente) {
    db::Query facturas(tx);
    for (std::string_view l : kSelectFacturas) facturas.Add(l);
    facturas.SetInteger("CLIENTE_", cliente);
    db::Query lineas(tx);
    for (std::string_view l : kSelectLineas) lineas.Add(l);

    std::vector<FacturaListada> resultado;
    for (facturas.Open(); !facturas.Eof(); facturas.Next()) {
        FacturaListada f{.campos = LeerFila(facturas, kCamposFactura), .lineas = {}};
        lineas.SetString("SERIE_", facturas.FieldByName("SERIE_").AsString());
        lineas.SetInteger("FACTURA_", facturas.FieldByName("FACTURA_").AsInteger());
        for (lineas.Open(); !lineas.Eof(); lineas.Next())
            f.lineas.push_back(LeerFila(lineas, kCamposLinea));
        lineas.Close();
        // Results keep the query's order: by series, then by number.
        resultado.push_back(std::move(f));
    }
    return resultado;
}

}  // namespace vivi::billing
