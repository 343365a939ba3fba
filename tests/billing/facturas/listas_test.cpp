/*
 * Checks the two list forms of a customer's invoices, GetFacturasCliente and
 * GetFacturasClienteJSON, against the invoices that kFacturas adds to the sample. The text form
 * gives one record per invoice with fields joined by "--". Each record repeats the customer's data
 * and has its lines appended in brackets. The JSON form gives a FACTURAS array whose items hold
 * the invoice object followed by one object per line. The last test lists an invoice issued by
 * FacturarAnulacion, so what is written and what is read back agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "billing/facturas/facturas_web.h"

namespace vivi {
namespace {

using ::testing::ElementsAre;

// Customer 1 (Málaga, España) holds invoice 1/2 with two lines (stored out of order),
// 1/1 with no line and empty columns, and A/1 of another series; customer 2 holds 1/3;
// customer 4 (from abroad: no province) holds 1/4.
constexpr std::string_view kFacturas = R"SQL(
INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_, CLIENTE_, FECHA, NTARJETA, NUMEROBONO,
  FORMAPAGO_, TARIFA_, BASE, IVA, DTO, IMPORTETOTAL, ANTICIPO, PAGADO, NPERSONAS)
  VALUES ('1', 2, 1, '2026-05-20', '4111', 'B-7', 2, 2, 1234.5, 123.45, 0, 1357.95, 100, 'N', 2);
INSERT INTO LINEAFACTURA_VESTORA (SERIE_, FACTURA_, LINEAF_, CONCEPTO, UNIDADES, PRECIO, IVA,
  DTO_LIN, SUBTOTAL, COMENTARIO) VALUES ('1', 2, 1, 'Cuna', 1, 10, 10, 0, 10, 'sin cargo');
INSERT INTO LINEAFACTURA_VESTORA (SERIE_, FACTURA_, LINEAF_, CONCEPTO, UNIDADES, PRECIO, IVA,
  DTO_LIN, SUBTOTAL) VALUES ('1', 2, 0, 'Habitación', 2, 100, 10, 0, 200);
INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_, CLIENTE_) VALUES ('A', 1, 1);
INSERT INTO LINEAFACTURA_VESTORA (SERIE_, FACTURA_, LINEAF_, CONCEPTO, UNIDADES, PRECIO, IVA,
  DTO_LIN, SUBTOTAL) VALUES ('A', 1, 0, 'Otra serie', 1, 5, 10, 0, 5);
INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_, CLIENTE_) VALUES ('1', 1, 1);
INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_, CLIENTE_, PAGADO) VALUES ('1', 3, 2, 'S');
INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_, CLIENTE_, PAGADO) VALUES ('1', 4, 4, 'N');
)SQL";

// Customer 1's sample fields as each record repeats them after the series and number, from code
// and document through bank entity, branch and account, each followed by "--".
const std::string kCliente1 =
    "1--12345678Z--José Ángel--Núñez--Ibáñez--Calle Larios, 5, 2º B--Málaga--29005--Málaga--"
    "España--952000001--600000001--2100--1234--0123456789--";

class ListasTest : public ::testing::Test {
  protected:
    ListasTest() : f(kFacturas) {}
    // Returns the text result's lines; a failed status is reported together with its body.
    std::vector<std::string> Lineas(int cliente) {
        auto r = f.web().Call("GetFacturasCliente", {std::to_string(cliente)});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.Lines(0);
    }
    // Parses the JSON method's text result into a tree that the tests index.
    http::Json Json(int cliente) {
        return http::Json::parse(f.Texto("GetFacturasClienteJSON", {std::to_string(cliente)}));
    }
    test::FacturasWeb f;
};

TEST_F(ListasTest, TextListHasOneLinePerInvoiceBySeriesAndNumber) {
    // Amounts keep two decimals with a comma: 1234.5 reads 1234,50 and 123.45 reads 123,45.
    EXPECT_THAT(
        Lineas(1),
        ElementsAre(
            // No line: the record ends with the number of persons; empty columns read as
            // empty texts, zeros and the zero date.
            "1--1--" + kCliente1 + "1899-12-30------0--0--0,00--0,00--0,00--0,00--0,00----0",
            "1--2--" + kCliente1 +
                "2026-05-20--4111--B-7--2--2--1234,50--123,45--0,00--1357,95--100,00--N--2"
                "[0--Habitación--2--100,00--10,00--0,00--200,00--]"
                "[1--Cuna--1--10,00--10,00--0,00--10,00--sin cargo]",
            "A--1--" + kCliente1 +
                "1899-12-30------0--0--0,00--0,00--0,00--0,00--0,00----0"
                "[0--Otra serie--1--5,00--10,00--0,00--5,00--]"));
}

// The object has only the FACTURAS key, and customer 1's three invoices come in the same order as
// in the text list.
TEST_F(ListasTest, JsonNestsEachInvoiceWithItsLines) {
    const http::Json j = Json(1);
    ASSERT_EQ(j.size(), 1u);
    const http::Json& facturas = j.at("FACTURAS");
    ASSERT_EQ(facturas.size(), 3u);
    EXPECT_EQ(facturas[0].size(), 1u);  // 1/1: the invoice object alone
    EXPECT_EQ(facturas[2].size(), 2u);  // A/1

    const http::Json& f2 = facturas[1];
    ASSERT_EQ(f2.size(), 3u);
    // Unlike the text list, amounts here appear in their general form: 1234.5 reads 1234,5 and 100
    // reads 100.
    EXPECT_EQ(f2[0].dump(),
              R"({"SERIE":"1","NUMERO":"2","CLIENTE":"1","DNI_CLIENTE":"12345678Z",)"
              R"("NOMBRE_CLIENTE":"José Ángel","APELLIDO_1_CLIENTE":"Núñez",)"
              R"("APELLIDO_2_CLIENTE":"Ibáñez","DIRECCION_CLIENTE":"Calle Larios, 5, 2º B",)"
              R"("POBLACION_CLIENTE":"Málaga","CODIGO_POSTAL_CLIENTE":"29005",)"
              R"("PROVINCIA_CLIENTE":"Málaga","PAIS_CLIENTE":"España",)"
              R"("TF_FIJO_CLIENTE":"952000001","TF_MOVIL_CLIENTE":"600000001",)"
              R"("ENTIDAD_CLIENTE":"2100","SUCURSAL_CLIENTE":"1234",)"
              R"("CUENTA_CLIENTE":"0123456789","FECHA_FACTURA":"20/05/2026","TARJETA":"4111",)"
              R"("BONO":"B-7","FORMA_PAGO":"2","TARIFA":"2","PRECIO_BASE":"1234,5",)"
              R"("IMPORTE_IVA":"123,45","IMPORTE_TOTAL":"1357,95","PORC_DESCUENTO":"0",)"
              R"("ANTICIPO":"100","FACTURA_PAGADA":"N","NUMERO_PERSONAS":"2"})");
    EXPECT_EQ(f2[1].dump(),
              R"({"NUMERO_LINEA":"0","CONCEPTO":"Habitación","UNIDADES":"2","PRECIO":"100",)"
              R"("PORC_IVA":"10","PORC_DESCUENTO":"0","SUBTOTAL":"200","COMENTARIO_LINEA":""})");
    EXPECT_EQ(f2[2].at("COMENTARIO_LINEA"), "sin cargo");
    // An empty date has no day: its text is midnight's time.
    EXPECT_EQ(facturas[0][0].at("FECHA_FACTURA"), "00:00:00");
    EXPECT_EQ(facturas[2][0].at("SERIE"), "A");
}

// Customer 7 has no invoice: the text result has no line, and the JSON array is empty with its key
// kept.
TEST_F(ListasTest, CustomerWithoutInvoicesGetsEmptyForms) {
    EXPECT_TRUE(Lineas(7).empty());
    EXPECT_EQ(f.Texto("GetFacturasClienteJSON", {"7"}), R"({"FACTURAS":[]})");
}

// A customer from abroad has no province: the invoices are listed all the same, with an
// empty province name.
TEST_F(ListasTest, CustomerWithoutProvinceStillSeesTheirInvoices) {
    // Customer 4 from the sample: the postcode 69002 is followed directly by the empty province
    // and then the country.
    const auto lineas = Lineas(4);
    ASSERT_EQ(lineas.size(), 1u);
    EXPECT_NE(lineas[0].find("--69002----Francia--"), std::string::npos) << lineas[0];
    EXPECT_EQ(Json(4).at("FACTURAS")[0][0].at("PROVINCIA_CLIENTE"), "");
}

// What the invoicing methods write is what the lists read back.
TEST(ListasFacturadas, IssuedInvoiceIsListed) {
    // Customer 2's invoice from a fee of 125 shows base 100 and VAT 25. The NULL advance reads as
    // 0,00, and the empty voucher and account become empty fields.
    test::FacturasWeb f;
    ASSERT_EQ(f.Texto("FacturarAnulacion", {"1", "SINH", "125", "2026-05-20", "2", "1"}),
              "1/0000001");
    auto r = f.web().Call("GetFacturasCliente", {"2"});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_THAT(r.Lines(0),
                ElementsAre("1--1--2--87654321X--María Luisa--Peña--Gómez--Avenida de la "
                            "Constitución, 12--León--24001--León--España--987000002--600000002--"
                            "0--0----2026-05-20--5500000000000004----1--2--100,00--25,00--0,00--"
                            "125,00--0,00--N--0"
                            "[0--Gastos de anulación de la reserva provisional 0000001--1--"
                            "100,00--25,00--0,00--100,00--]"));
}

}  // namespace
}  // namespace vivi
