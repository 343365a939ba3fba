/*
 * Reads the billable details of a provisional reservation and turns each one into invoice lines.
 * LeerDetallesFacturables runs one joined query and maps each row through LeerDetalle into a
 * DetalleFacturable, which carries every supplement's flag and price. LineasDetalle then writes
 * the room line first, followed by one line for each charged supplement, numbering them one after
 * another from the caller's first number. kSuplementos is indexed by the Suplemento enum, so its
 * row order decides both which columns are read and the order in which supplement lines are
 * written.
 */
#include "billing/facturas/lineas_estancia.h"

#include "billing/facturas/numeracion.h"
#include "core/db/query.h"

namespace vivi::billing {
namespace {

// The inner joins drop any detail whose room type or board is missing. ORDER BY NUMERO_ gives the
// detail order that callers number their lines by.
constexpr std::string_view kSelectDetalles[] = {
    "SELECT D.NUMERO_, D.FECHAIN, D.FECHAOUT, D.NDIAS, D.PRECIO, D.SUPLETORIO, D.USOINDIVIDUAL,",
    "D.CUNA, D.MASCOTA, D.TERCERHUESPED, D.CUARTOHUESPED, D.NINO, D.PR_SUPLETORIO, D.PR_USOIND,",
    "D.PR_CUNA, D.PR_MASCOTA, D.PR_3H, D.PR_4H, D.PR_NINO, D.CANT_SUP_NINO,",
    "T.DESCRIPCION, R.REGIMEN",
    "FROM DETALLERESERVA_PROVISIONAL D",
    "JOIN TIPOHAB T ON T.TIPOHAB_ = D.TIPOHAB_",
    "JOIN REGIMEN R ON R.REGIMEN_ = D.REGIMEN_",
    "WHERE D.RESERVAPROV_ = :RESERVAPROV_ ORDER BY D.NUMERO_",
};

// One supplement's flag column, its price column and the text of its invoice line.
struct ColumnasSuplemento {
    std::string_view indicador;
    std::string_view precio;
    std::string_view concepto;  // the child supplement's text starts with the count
};
// Rows must follow the Suplemento enum order, because LeerDetalle and LineasDetalle use the same
// index s for this table and for the detail's arrays. kNino selects the last row.
constexpr ColumnasSuplemento kSuplementos[kNumSuplementos] = {
    {"SUPLETORIO", "PR_SUPLETORIO", "Supletorio"},
    {"USOINDIVIDUAL", "PR_USOIND", "Uso Individual"},
    {"CUNA", "PR_CUNA", "Cuna"},
    {"MASCOTA", "PR_MASCOTA", "Mascota"},
    {"TERCERHUESPED", "PR_3H", "3º Huésped"},
    {"CUARTOHUESPED", "PR_4H", "4º Huésped"},
    {"NINO", "PR_NINO", " niños"},
};

// A NULL date reads as 0 instead of going through AsDateTime.
TDateTime FechaOCero(const db::Query& q, std::string_view columna) {
    const db::Field f = q.FieldByName(columna);
    return f.IsNull() ? 0 : f.AsDateTime();
}

// Every supplement is read, charged or not. LineasDetalle then skips those whose flag is false.
DetalleFacturable LeerDetalle(const db::Query& q) {
    DetalleFacturable d;
    d.numero = q.FieldByName("NUMERO_").AsInteger();
    d.tipo_habitacion = q.FieldByName("DESCRIPCION").AsString();
    d.regimen = q.FieldByName("REGIMEN").AsString();
    d.entrada = FechaOCero(q, "FECHAIN");
    d.salida = FechaOCero(q, "FECHAOUT");
    d.noches = q.FieldByName("NDIAS").AsInteger();
    d.precio = q.FieldByName("PRECIO").AsFloat();
    for (int s = 0; s < kNumSuplementos; ++s) {
        d.cobrado[s] = q.FieldByName(kSuplementos[s].indicador).AsString() == "S";
        d.precio_suplemento[s] = q.FieldByName(kSuplementos[s].precio).AsFloat();
    }
    d.ninos = q.FieldByName("CANT_SUP_NINO").AsInteger();
    return d;
}

std::string ConceptoHabitacion(const DetalleFacturable& d) {
    return "Habitación " + d.tipo_habitacion + " en " + d.regimen + " desde " +
           DateToStr(d.entrada) + " hasta " + DateToStr(d.salida);
}

}  // namespace

std::vector<DetalleFacturable> LeerDetallesFacturables(db::Transaction& tx, int reserva) {
    db::Query q(tx);
    for (std::string_view l : kSelectDetalles) q.Add(l);
    q.SetInteger("RESERVAPROV_", reserva);
    std::vector<DetalleFacturable> detalles;
    // Open runs the query, and each row, in detail number order, becomes one DetalleFacturable.
    for (q.Open(); !q.Eof(); q.Next()) detalles.push_back(LeerDetalle(q));
    return detalles;
}

std::vector<LineaFactura> LineasDetalle(const DetalleFacturable& d, int reserva, int factura,
                                        int primera_linea, double porcentaje) {
    std::vector<LineaFactura> lineas;
    // Each line's number is primera_linea plus the count of lines already made. With primera_linea
    // 3, the room line is 3 and the first charged supplement is 4. Units are always the detail's
    // nights, and the subtotal is nights times the net price.
    const auto agregar = [&](std::string concepto, double precio_con_iva) {
        LineaFactura l;
        l.numero_factura = factura;
        l.linea = primera_linea + static_cast<int>(lineas.size());
        l.concepto = std::move(concepto);
        l.unidades = d.noches;
        // A VAT-inclusive 110 at 10 percent gives 100, so 3 nights give a subtotal of 300.
        l.precio = NetoSinIVA(precio_con_iva, porcentaje);
        l.iva = porcentaje;
        l.subtotal = d.noches * l.precio;
        lineas.push_back(std::move(l));
    };
    agregar(ConceptoHabitacion(d), d.precio);
    // Only the room line links back to the reservation and detail. Supplement lines leave both
    // optionals empty.
    lineas.back().reserva_provisional = reserva;
    lineas.back().numero_detalle = d.numero;
    for (int s = 0; s < kNumSuplementos; ++s) {
        if (!d.cobrado[s]) continue;
        // The child price is per child, so it is multiplied by the count, and the text starts with
        // that count. 2 children at 15 give "2 niños" at 30 before VAT is taken off.
        if (s == kNino) {
            agregar(std::to_string(d.ninos) + std::string(kSuplementos[s].concepto),
                    d.ninos * d.precio_suplemento[s]);
        } else {
            agregar(std::string(kSuplementos[s].concepto), d.precio_suplemento[s]);
        }
    }
    return lineas;
}

}  // namespace vivi::billing
