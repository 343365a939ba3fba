#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "billing/facturas/facturas_web.h"
#include "billing/facturas/registros_factura.h"
#include "core/db/transaction.h"

namespace vivi {
namespace {

using ::testing::ElementsAre;

const std::string kErrorTipo = "ERROR. ESTA RESERVA NO SE PUEDE FACTURAR POR ESTE MEDIO";
const std::string kError = "ERROR. NO SE PUDO FACTURAR LA RESERVA";

// Provisional reservation 10 of customer 1 (1-4 June 2026), prices with 25 % VAT:
//   detail 1  DOB/AD 3 nights at 125, extra bed (25) and cot (12.5) charged; "s" and "N"
//             flags are not; already marked with an older invoice
//   detail 2  IND/MP 1 night at 50, nothing charged
//   detail 3  a room type that does not exist: it cannot be described, so not invoiced
//   detail 4  SUI/PC 3 nights at 250, every other supplement charged, two children at 12.5
//   detail 5  DOB/AD 1 night at 100, child supplement charged for no child
// Reservation 11 has no details.
constexpr std::string_view kReserva10 = R"SQL(
INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, CLIENTE_, FECHAIN, FECHAOUT)
  VALUES (10, 1, '2026-06-01', '2026-06-04');
INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, CLIENTE_, FECHAIN, FECHAOUT)
  VALUES (11, 2, '2026-07-01', '2026-07-02');
INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, REGIMEN_, FECHAIN,
  FECHAOUT, NDIAS, PRECIO, SUPLETORIO, PR_SUPLETORIO, USOINDIVIDUAL, PR_USOIND, CUNA, PR_CUNA,
  MASCOTA, PR_MASCOTA, SERIEFAC_, NUMFAC_, LINFAC_)
  VALUES (10, 1, 'DOB', 'AD', '2026-06-01', '2026-06-04', 3, 125, 'S', 25, 's', 50, 'S', 12.5,
  'N', 10, '1', 77, 9);
INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, REGIMEN_, FECHAIN,
  FECHAOUT, NDIAS, PRECIO)
  VALUES (10, 2, 'IND', 'MP', '2026-06-02', '2026-06-03', 1, 50);
INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, REGIMEN_, FECHAIN,
  FECHAOUT, NDIAS, PRECIO)
  VALUES (10, 3, 'XXX', 'AD', '2026-06-01', '2026-06-04', 3, 90);
INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, REGIMEN_, FECHAIN,
  FECHAOUT, NDIAS, PRECIO, USOINDIVIDUAL, PR_USOIND, MASCOTA, PR_MASCOTA, TERCERHUESPED, PR_3H,
  CUARTOHUESPED, PR_4H, NINO, PR_NINO, CANT_SUP_NINO)
  VALUES (10, 4, 'SUI', 'PC', '2026-06-01', '2026-06-04', 3, 250, 'S', 25, 'S', 12.5, 'S', 25,
  'S', 25, 'S', 12.5, 2);
INSERT INTO DETALLERESERVA_PROVISIONAL (RESERVAPROV_, NUMERO_, TIPOHAB_, REGIMEN_, FECHAIN,
  FECHAOUT, NDIAS, PRECIO, NINO, PR_NINO, CANT_SUP_NINO)
  VALUES (10, 5, 'DOB', 'AD', '2026-06-01', '2026-06-02', 1, 100, 'S', 12.5, 0);
)SQL";

constexpr std::string_view kLineas =
    "SELECT LINEAF_, CONCEPTO, UNIDADES, PRECIO, IVA, DTO_LIN, SUBTOTAL, CC, RESERVAPROV_, "
    "NUMDETALLE_ FROM LINEAFACTURA_VESTORA WHERE SERIE_ = '1' AND FACTURA_ = 1 ORDER BY LINEAF_";
constexpr std::string_view kMarcas =
    "SELECT NUMERO_, SERIEFAC_, NUMFAC_, LINFAC_ FROM DETALLERESERVA_PROVISIONAL "
    "WHERE RESERVAPROV_ = 10 ORDER BY NUMERO_";

std::vector<std::string> Factura10(std::string importe = "1000", std::string deposito = "150,5") {
    return {"10", "SINH", "2026-05-20", "2", "3", importe, deposito};
}

class FacturarTest : public ::testing::Test {
  protected:
    FacturarTest() : f(kReserva10) {}
    test::FacturasWeb f;
};

TEST_F(FacturarTest, HeaderTakesTheCallersTotalsAndTheReservation) {
    ASSERT_EQ(f.Texto("Facturar", Factura10()), "1/0000001");
    EXPECT_THAT(
        f.Filas("SELECT SERIE_, FACTURA_, TIPO, FECHA, CLIENTE_, FECHAIN, FECHAOUT, NTARJETA, "
                "NUMEROBONO, FORMAPAGO_, TARIFA_, BASE, IVA, DTO, IMPORTETOTAL, ANTICIPO, PAGADO, "
                "VALIDADO, RECTIFICADA, SERRECTIFICADA, CRITERIOCAJA, NPERSONAS "
                "FROM FACTURA_VESTORA"),
        ElementsAre("1|1|R|20/05/2026|1|01/06/2026|04/06/2026|4111111111111111|<NULL>|3|2|800|"
                    "200|0|1000|150,5|N|N|N|1|N|0"));
}

// What a commit whose answer was lost is checked by: the invoice's number and customer.
TEST_F(FacturarTest, ALostCommitAnswerIsCheckedByTheInvoiceNumberAndCustomer) {
    ASSERT_EQ(f.Texto("Facturar", Factura10()), "1/0000001");
    auto att = f.web().Attach();
    db::Transaction tx(att);
    const struct {
        int numero, cliente;
        bool hallada;
    } casos[] = {{1, 1, true}, {1, 2, false}, {2, 1, false}};
    for (const auto& c : casos) {
        EXPECT_EQ(billing::ComprobacionFactura(c.numero, c.cliente).stored(tx), c.hallada)
            << c.numero << "/" << c.cliente;
    }
}

TEST_F(FacturarTest, EachDetailGetsItsRoomLineAndChargedSupplementsNetOfVat) {
    ASSERT_EQ(f.Texto("Facturar", Factura10()), "1/0000001");
    const std::string c = "|25|0|";
    const std::string cc = "|7000000000|";
    EXPECT_THAT(
        f.Filas(kLineas),
        ElementsAre(
            "0|Habitación Habitación doble en Alojamiento y desayuno desde 01/06/2026 hasta "
            "04/06/2026|3|100" +
                c + "300" + cc + "10|1",
            "1|Supletorio|3|20" + c + "60" + cc + "<NULL>|<NULL>",
            "2|Cuna|3|10" + c + "30" + cc + "<NULL>|<NULL>",
            "3|Habitación Habitación individual en Media pensión desde 02/06/2026 hasta "
            "03/06/2026|1|40" +
                c + "40" + cc + "10|2",
            "4|Habitación Suite nupcial en Pensión completa desde 01/06/2026 hasta 04/06/2026|3|"
            "200" +
                c + "600" + cc + "10|4",
            "5|Uso Individual|3|20" + c + "60" + cc + "<NULL>|<NULL>",
            "6|Mascota|3|10" + c + "30" + cc + "<NULL>|<NULL>",
            "7|3º Huésped|3|20" + c + "60" + cc + "<NULL>|<NULL>",
            "8|4º Huésped|3|20" + c + "60" + cc + "<NULL>|<NULL>",
            "9|2 niños|3|20" + c + "60" + cc + "<NULL>|<NULL>",
            "10|Habitación Habitación doble en Alojamiento y desayuno desde 01/06/2026 hasta "
            "02/06/2026|1|80" +
                c + "80" + cc + "10|5",
            "11|0 niños|1|0" + c + "0" + cc + "<NULL>|<NULL>"));
    // Each invoiced detail names its room line; the older marks of detail 1 are replaced and
    // the detail that could not be described stays unmarked.
    EXPECT_THAT(f.Filas(kMarcas),
                ElementsAre("1|1|1|0", "2|1|1|3", "3|<NULL>|<NULL>|<NULL>", "4|1|1|4", "5|1|1|10"));
}

TEST_F(FacturarTest, OnlyProvisionalKindCanBeInvoiced) {
    for (const char* tipo : {"CONH", "sinh", ""}) {
        SCOPED_TRACE(tipo);
        EXPECT_EQ(f.Texto("Facturar", {"10", tipo, "2026-05-20", "2", "3", "100", "0"}),
                  kErrorTipo);
    }
    EXPECT_EQ(f.Scalar("SELECT COUNT(*) FROM FACTURA_VESTORA"), 0);
}

TEST_F(FacturarTest, ReservationWithoutDetailsGetsTheHeaderAlone) {
    ASSERT_EQ(f.Texto("Facturar", {"11", "SINH", "2026-05-20", "2", "3", "100", "0"}), "1/0000001");
    EXPECT_THAT(f.Filas("SELECT CLIENTE_, BASE, IVA, IMPORTETOTAL, ANTICIPO FROM FACTURA_VESTORA"),
                ElementsAre("2|80|20|100|0"));
    EXPECT_EQ(f.Scalar("SELECT COUNT(*) FROM LINEAFACTURA_VESTORA"), 0);
}

TEST_F(FacturarTest, UnknownReservationIsRefusedWithoutSpendingANumber) {
    EXPECT_EQ(f.Texto("Facturar", {"99", "SINH", "2026-05-20", "2", "3", "100", "0"}), kError);
    EXPECT_EQ(f.Scalar("SELECT COUNT(*) FROM FACTURA_VESTORA"), 0);
    EXPECT_EQ(f.Texto("Facturar", {"11", "SINH", "2026-05-20", "2", "3", "100", "0"}), "1/0000001");
}

// Many engines invoice at once, each in its own session: every invoice gets a number of
// its own, the numbers run without gaps, and each invoice keeps its own lines.
TEST_F(FacturarTest, ConcurrentInvoicesGetDistinctNumbers) {
    constexpr int kHilos = 8, kPorHilo = 3;
    std::vector<std::string> respuestas(kHilos * kPorHilo);
    std::vector<std::thread> hilos;
    for (int h = 0; h < kHilos; ++h) {
        hilos.emplace_back([&, h] {
            std::string sesion;
            for (int i = 0; i < kPorHilo; ++i) {
                auto r = (h + i) % 2 ? f.web().CallIn(sesion, "Facturar", Factura10())
                                     : f.web().CallIn(sesion, "FacturarAnulacion",
                                                      {"1", "CONH", "50", "2026-05-20", "2", "1"});
                respuestas[h * kPorHilo + i] =
                    r.status == 200 ? r.Result(0).get<std::string>() : r.body;
            }
        });
    }
    for (auto& h : hilos) h.join();

    std::set<std::string> distintas(respuestas.begin(), respuestas.end());
    EXPECT_EQ(distintas.size(), respuestas.size());
    EXPECT_EQ(*distintas.begin(), "1/0000001");
    EXPECT_EQ(*distintas.rbegin(), "1/0000024");
    EXPECT_EQ(f.Scalar("SELECT COUNT(*) FROM FACTURA_VESTORA"), kHilos * kPorHilo);
    // A stay invoice has 12 lines, a cancellation invoice 1.
    EXPECT_EQ(f.Scalar("SELECT COUNT(*) FROM FACTURA_VESTORA F WHERE (SELECT COUNT(*) FROM "
                       "LINEAFACTURA_VESTORA L WHERE L.FACTURA_ = F.FACTURA_) NOT IN (1, 12)"),
              0);
}

// The mark of detail 2 is refused after detail 1 is invoiced and marked: the header, the
// lines and the new marks all go, and detail 1 keeps its older marks.
TEST(FacturarFallido, RefusedWriteLeavesNothingAndReportsTheError) {
    test::FacturasWeb f(std::string(kReserva10) +
                        "ALTER TABLE DETALLERESERVA_PROVISIONAL ADD CONSTRAINT CK_LINEA "
                        "CHECK (LINFAC_ IS NULL OR LINFAC_ <> 3);");
    EXPECT_EQ(f.Texto("Facturar", Factura10()), kError);
    EXPECT_EQ(f.Scalar("SELECT COUNT(*) FROM FACTURA_VESTORA"), 0);
    EXPECT_EQ(f.Scalar("SELECT COUNT(*) FROM LINEAFACTURA_VESTORA"), 0);
    EXPECT_THAT(f.Filas(kMarcas),
                ElementsAre("1|1|77|9", "2|<NULL>|<NULL>|<NULL>", "3|<NULL>|<NULL>|<NULL>",
                            "4|<NULL>|<NULL>|<NULL>", "5|<NULL>|<NULL>|<NULL>"));
}

}  // namespace
}  // namespace vivi
