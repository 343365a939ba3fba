/*
 * Checks the FacturarAnulacion web method, which turns a reservation's cancellation fee into a
 * one-line invoice of series 1 and marks the reservation with that invoice. Each test builds a
 * fresh test::FacturasWeb (the sample hotel at 25 % VAT). It calls the method with the reservation
 * number, kind, gross fee, date, rate and payment form, then reads the stored rows back through
 * Filas as "|"-joined strings. The kind picks the table: "SINH" reads RESERVA_PROVISIONAL and
 * anything else reads RESERVA_VESTORA. A refusal comes back as the text kError and must leave no
 * row behind and spend no number.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "billing/facturas/facturas_web.h"

namespace vivi {
namespace {

using ::testing::ElementsAre;

// Returned as an ordinary text result, so Texto's status-200 check passes and the tests compare
// the text itself.
const std::string kError = "ERROR. NO SE PUDO FACTURAR LA ANULACIÓN DE LA RESERVA";

// Every header column in a fixed order; sorting by series and number lets ElementsAre compare rows
// by position.
constexpr std::string_view kCabecera =
    "SELECT SERIE_, FACTURA_, TIPO, FECHA, CLIENTE_, FECHAIN, FECHAOUT, NTARJETA, NUMEROBONO, "
    "FORMAPAGO_, TARIFA_, BASE, IVA, DTO, IMPORTETOTAL, ANTICIPO, PAGADO, VALIDADO, RECTIFICADA, "
    "SERRECTIFICADA, CRITERIOCAJA, NPERSONAS FROM FACTURA_VESTORA ORDER BY SERIE_, FACTURA_";
constexpr std::string_view kLineas =
    "SELECT SERIE_, FACTURA_, LINEAF_, CONCEPTO, UNIDADES, PRECIO, IVA, DTO_LIN, SUBTOTAL, CC, "
    "RESERVAPROV_, NUMDETALLE_, COMENTARIO FROM LINEAFACTURA_VESTORA "
    "ORDER BY SERIE_, FACTURA_, LINEAF_";
// Selects only reservations that carry a cancellation invoice, so an untouched table gives an
// empty vector; the columns read reservation|series|invoice|line.
constexpr std::string_view kMarcasProvisional =
    "SELECT RESERVAPROV_, SERIEFAC_ANULACION, NUMFAC_ANULACION, LINFAC_ANULACION "
    "FROM RESERVA_PROVISIONAL WHERE NUMFAC_ANULACION IS NOT NULL";
constexpr std::string_view kMarcasFirme =
    "SELECT RESERVA_, SERIEFAC_ANULACION, NUMFAC_ANULACION, LINFAC_ANULACION "
    "FROM RESERVA_VESTORA WHERE NUMFAC_ANULACION IS NOT NULL";

// Trace of the header: a fee of 125 at 25 % gives BASE 100, IVA 25 and IMPORTETOTAL 125. The fifth
// argument lands in TARIFA_ (2) and the sixth in FORMAPAGO_ (3), and with no advance ANTICIPO is
// NULL.
TEST(FacturarAnulacion, ProvisionalReservationGetsHeaderLineAndMarks) {
    test::FacturasWeb f;
    // The date's time of day does not reach the invoice.
    EXPECT_EQ(f.Texto("FacturarAnulacion", {"1", "SINH", "125", "2026-05-20 13:45:00", "2", "3"}),
              "1/0000001");
    // Customer 2 of the sample, stay 11-13 May 2026, the customer's card.
    EXPECT_THAT(f.Filas(kCabecera),
                ElementsAre("1|1|R|20/05/2026|2|11/05/2026|13/05/2026|5500000000000004|<NULL>|3|"
                            "2|100|25|0|125|<NULL>|N|N|N|1|N|0"));
    // The single line is numbered 0: one unit priced at the net amount (100), with the rate 25 in
    // its IVA column. It refers to no reservation detail, and the reservation number is padded to
    // seven digits.
    EXPECT_THAT(f.Filas(kLineas),
                ElementsAre("1|1|0|Gastos de anulación de la reserva provisional 0000001|1|100|25|"
                            "0|100|7000000000|<NULL>|<NULL>|<NULL>"));
    EXPECT_THAT(f.Filas(kMarcasProvisional), ElementsAre("1|1|1|0"));
    EXPECT_TRUE(f.Filas(kMarcasFirme).empty());
}

// Only "SINH", letter case included, is provisional; any other kind reads the firm table.
TEST(FacturarAnulacion, AnyOtherKindInvoicesTheFirmReservation) {
    test::FacturasWeb f;
    // The same fixture serves all three kinds, so they take invoices 1, 2 and 3 in turn; letter
    // case counts, so "sinh" and the empty kind both go to the firm table.
    for (const char* tipo : {"CONH", "sinh", ""}) {
        SCOPED_TRACE(tipo);
        EXPECT_NE(f.Texto("FacturarAnulacion", {"1", tipo, "50", "2026-05-20", "2", "1"}), kError);
    }
    // None of the three concepts has the word "provisional", which only provisional reservations
    // get.
    const auto lineas = f.Filas("SELECT CONCEPTO FROM LINEAFACTURA_VESTORA ORDER BY FACTURA_");
    EXPECT_THAT(lineas, ElementsAre("Gastos de anulación de la reserva 0000001",
                                    "Gastos de anulación de la reserva 0000001",
                                    "Gastos de anulación de la reserva 0000001"));
    // Firm reservation 1: customer 1, 10-12 May 2026. The last invoice's marks stay.
    EXPECT_THAT(f.Filas("SELECT CLIENTE_, FECHAIN, FECHAOUT, NTARJETA FROM FACTURA_VESTORA "
                        "WHERE FACTURA_ = 3"),
                ElementsAre("1|10/05/2026|12/05/2026|4111111111111111"));
    // Each call marked firm reservation 1 again, so the mark holds invoice 3, the last one
    // written.
    EXPECT_THAT(f.Filas(kMarcasFirme), ElementsAre("1|1|3|0"));
    EXPECT_TRUE(f.Filas(kMarcasProvisional).empty());
}

// One VAT case: the company rate, the gross fee as text (a decimal comma is allowed), and the
// expected header and line columns.
struct CasoIVA {
    double porcentaje;
    const char* importe;
    const char* base_iva_total;  // header BASE|IVA|IMPORTETOTAL
    const char* linea;           // line PRECIO|IVA|SUBTOTAL
};

TEST(FacturarAnulacion, FeeIsSplitIntoNetAndVat) {
    // Worked case: 11 at 10 % gives net 10 and VAT 1, while the line's IVA column holds the rate
    // 10, not the amount. At 0 % the whole 80,5 stays net.
    const CasoIVA casos[] = {
        {25, "125", "100|25|125", "100|25|100"},
        {0, "80,5", "80,5|0|80,5", "80,5|0|80,5"},
        {10, "11", "10|1|11", "10|10|10"},
    };
    for (const CasoIVA& c : casos) {
        SCOPED_TRACE(c.importe);
        // The extra SQL runs after the fixture's own 25 % setting, so it overrides the rate for
        // this case only. A fresh fixture per case restarts numbering at 1.
        test::FacturasWeb f("UPDATE IVA SET IVA = " + std::to_string(c.porcentaje) +
                            " WHERE IVA_ = 1;");
        // ASSERT_EQ returns from the whole test, so a failing case skips the cases after it.
        ASSERT_EQ(f.Texto("FacturarAnulacion", {"1", "SINH", c.importe, "2026-05-20", "2", "1"}),
                  "1/0000001");
        EXPECT_THAT(f.Filas("SELECT BASE, IVA, IMPORTETOTAL FROM FACTURA_VESTORA"),
                    ElementsAre(c.base_iva_total));
        EXPECT_THAT(f.Filas("SELECT PRECIO, IVA, SUBTOTAL FROM LINEAFACTURA_VESTORA"),
                    ElementsAre(c.linea));
    }
}

// With no company data row the fee carries no VAT: all of the 125 is the base.
TEST(FacturarAnulacion, CompanyWithoutVatRateInvoicesAtZero) {
    test::FacturasWeb f("DELETE FROM DATOSEMPRESA;");
    ASSERT_EQ(f.Texto("FacturarAnulacion", {"1", "SINH", "125", "2026-05-20", "2", "1"}),
              "1/0000001");
    EXPECT_THAT(f.Filas("SELECT BASE, IVA, IMPORTETOTAL FROM FACTURA_VESTORA"),
                ElementsAre("125|0|125"));
}

// A reservation that does not exist, or whose customer does not, gets no invoice and
// spends no number of the series.
TEST(FacturarAnulacion, UnknownReservationIsRefusedWithoutSpendingANumber) {
    // Reservation 5 exists, but its customer 99 does not.
    test::FacturasWeb f("INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, CLIENTE_) VALUES (5, 99);");
    // Reservation 123 is in neither table, whatever the kind.
    EXPECT_EQ(f.Texto("FacturarAnulacion", {"123", "SINH", "10", "2026-05-20", "2", "1"}), kError);
    EXPECT_EQ(f.Texto("FacturarAnulacion", {"123", "CONH", "10", "2026-05-20", "2", "1"}), kError);
    EXPECT_EQ(f.Texto("FacturarAnulacion", {"5", "SINH", "10", "2026-05-20", "2", "1"}), kError);
    // None of the three refusals left a header.
    EXPECT_EQ(f.Scalar("SELECT COUNT(*) FROM FACTURA_VESTORA"), 0);
    // The first accepted call still gets number 1, so the refusals spent none.
    EXPECT_EQ(f.Texto("FacturarAnulacion", {"1", "SINH", "10", "2026-05-20", "2", "1"}),
              "1/0000001");
}

// The line is refused after the header is written: neither the header nor the marks stay,
// and the number is free again.
TEST(FacturarAnulacion, RefusedWriteLeavesNothingAndReportsTheError) {
    // The cancellation line always has one unit, so this check lets the header through and then
    // refuses the line, forcing a failure midway.
    test::FacturasWeb f(
        "ALTER TABLE LINEAFACTURA_VESTORA ADD CONSTRAINT CK_SIN_UNIDAD CHECK (UNIDADES <> 1);");
    EXPECT_EQ(f.Texto("FacturarAnulacion", {"1", "SINH", "10", "2026-05-20", "2", "1"}), kError);
    // The header written before the refused line is gone too, so the header and line go or stay
    // together.
    EXPECT_EQ(f.Scalar("SELECT COUNT(*) FROM FACTURA_VESTORA"), 0);
    EXPECT_TRUE(f.Filas(kMarcasProvisional).empty());
}

// A reservation number shorter than seven digits is padded with zeros (123 gives 0000123); a
// longer one is written whole (12345678).
TEST(FacturarAnulacion, ReservationNumberWrittenWithSevenDigits) {
    test::FacturasWeb f(
        "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, CLIENTE_) VALUES (123, 1);"
        "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, CLIENTE_) VALUES (12345678, 1);");
    // The returned identifiers are not checked here; only the stored rows are.
    f.Texto("FacturarAnulacion", {"123", "SINH", "10", "2026-05-20", "2", "1"});
    f.Texto("FacturarAnulacion", {"12345678", "SINH", "10", "2026-05-20", "2", "1"});
    EXPECT_THAT(f.Filas("SELECT CONCEPTO FROM LINEAFACTURA_VESTORA ORDER BY FACTURA_"),
                ElementsAre("Gastos de anulación de la reserva provisional 0000123",
                            "Gastos de anulación de la reserva provisional 12345678"));
    // A reservation without dates leaves the invoice's stay empty.
    EXPECT_THAT(f.Filas("SELECT FECHAIN, FECHAOUT FROM FACTURA_VESTORA WHERE FACTURA_ = 1"),
                ElementsAre("<NULL>|<NULL>"));
}

}  // namespace
}  // namespace vivi
