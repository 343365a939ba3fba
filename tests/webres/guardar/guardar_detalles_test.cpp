#include "webres/guardar/guardar_detalles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "core/http/method_table.h"
#include "core/service/llamada.h"
#include "reservas_web.h"

namespace vivi {
namespace {

using test::Det;
using test::Lista;

// The detail saver as a reservation modification uses it: its own kind and flags, and
// the commit only when every detail was saved.
bool Detalles(http::CallContext& ctx, int numero, const std::string& tipo, const std::string& lista,
              bool reescribiendo, bool asignar) {
    Llamada& l = LlamadaDe(ctx);
    std::lock_guard cerrojo(l.CerrojoReservas());
    webres::DestinoDetalles destino{numero, tipo, reescribiendo, asignar, {','}};
    const bool guardados = webres::GuardarDetallesReserva(l.Tx(), l.Ini(), l.Log(), destino, lista);
    if (guardados) l.Commit();
    return guardados;
}

class GuardarDetallesTest : public ::testing::Test {
  protected:
    // Provisional 5: a header from 11 to 13 May whose details are still to be written.
    explicit GuardarDetallesTest(std::string_view extra_sql = kProvisional5) : web(extra_sql) {}
    static constexpr std::string_view kProvisional5 =
        "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, FECHAIN, FECHAOUT, NDIAS, ANULADA) "
        "VALUES (5, '2026-05-11', '2026-05-13', 2, 'N');";
    void SetUp() override {
        test::HoyUnoDeMayo();
        http::MethodTable t;
        t.Add("Detalles", &Detalles);
        web.Publish(std::move(t));
        web.Start();
    }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    // "true", "false" or the error reply.
    std::string Guardar(int numero, const std::string& tipo, const std::string& lista,
                        bool asignar = false) {
        auto r = web.Call(
            "Detalles", {std::to_string(numero), tipo, lista, "false", asignar ? "true" : "false"});
        if (r.status != 200) return r.body;
        return r.Result(0).get<bool>() ? "true" : "false";
    }
    long long CuentaLog(const std::string& mensaje) {
        const auto log = web.LogMessages();
        return std::count(log.begin(), log.end(), mensaje);
    }
    std::string Texto(std::string_view sql) { return test::Texto(web, sql); }

    test::WebFixture web;
};

TEST_F(GuardarDetallesTest, StopsAtTheFirstDetailWithoutRoomButStillReadsTheNext) {
    Det ok, sin_tipo, mal;
    sin_tipo.habitacion = "XXX";
    mal.precio = "1.5";
    EXPECT_EQ(Guardar(5, "SINH", Lista({ok, sin_tipo, ok})), "false");
    EXPECT_EQ(CuentaLog("Detalle de reserva guardado"), 1);
    EXPECT_EQ(
        CuentaLog("No quedan habitaciones de tipo XXX entre las fechas 20/05/2026 y 23/05/2026"),
        1);
    // A malformed group after the refused one fails instead of passing unnoticed.
    const std::string r = Guardar(5, "SINH", Lista({ok, sin_tipo, mal}));
    EXPECT_NE(r.find("'1.5' is not a valid floating point value"), std::string::npos) << r;
    EXPECT_EQ(Guardar(5, "SINH", ""), "false");
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM DETALLERESERVA_PROVISIONAL"), 1);
}

TEST_F(GuardarDetallesTest, HeaderStayOnlyGrowsAndPricesAreNotRounded) {
    Det dentro;
    dentro.entrada = "2026-05-11";
    dentro.salida = "2026-05-12";
    dentro.precio = "100,00";
    Det despues;
    despues.entrada = "2026-05-12";
    despues.salida = "2026-05-18";
    Det antes;
    antes.entrada = "2026-05-09";
    antes.salida = "2026-05-10";
    ASSERT_EQ(Guardar(5, "SINH", Lista({dentro})), "true");
    const char* h = " FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_=5";
    EXPECT_EQ(Texto(std::string("SELECT CAST(FECHAIN AS VARCHAR(10)) || ' ' || "
                                "CAST(FECHAOUT AS VARCHAR(10)) || ' ' || NDIAS") +
                    h),
              "2026-05-11 2026-05-13 2");
    // Written again, as a modification does: the old lines go first.
    const char* borrar = "DELETE FROM DETALLERESERVA_PROVISIONAL WHERE RESERVAPROV_=5;";
    web.Exec(borrar);
    ASSERT_EQ(Guardar(5, "SINH", Lista({despues})), "true");
    EXPECT_EQ(Texto(std::string("SELECT CAST(FECHAIN AS VARCHAR(10)) || ' ' || "
                                "CAST(FECHAOUT AS VARCHAR(10)) || ' ' || NDIAS") +
                    h),
              "2026-05-11 2026-05-18 7");
    web.Exec(borrar);
    ASSERT_EQ(Guardar(5, "SINH", Lista({antes})), "true");
    EXPECT_EQ(Texto(std::string("SELECT CAST(FECHAIN AS VARCHAR(10)) || ' ' || "
                                "CAST(FECHAOUT AS VARCHAR(10)) || ' ' || NDIAS") +
                    h),
              "2026-05-09 2026-05-18 9");
    // 300 for three nights is 100 a night; the default group stays three nights.
    Det tres;
    tres.precio = "100,00";
    web.Exec(borrar);
    ASSERT_EQ(Guardar(5, "SINH", Lista({tres})), "true");
    EXPECT_EQ(Texto("SELECT PRECIO * 3 FROM DETALLERESERVA_PROVISIONAL WHERE RESERVAPROV_=5 "
                    "AND FECHAIN='2026-05-20'"),
              Texto("SELECT CAST(100 AS DOUBLE PRECISION) FROM RDB$DATABASE"));
}

// Both free doubles of 11-12 May taken by firm 9, and a margin of four doubles more than
// there are rooms: the count says yes, but there is no room to pick.
class GuardarDetallesSinHabitacionTest : public GuardarDetallesTest {
  protected:
    GuardarDetallesSinHabitacionTest()
        : GuardarDetallesTest(
              "UPDATE CONFIG SET OPTIONVALUE='TRUE' WHERE OPTIONNAME='PermitirOverbooking';"
              "UPDATE TIPOHAB SET MAXIMO=8 WHERE TIPOHAB_='DOB';"
              "INSERT INTO RESERVA_VESTORA (RESERVA_, ANULADA) VALUES (9, 'N');"
              "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) "
              "VALUES (9, '102', '2026-05-11', '2026-05-12');"
              "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) "
              "VALUES (9, '104', '2026-05-11', '2026-05-12');") {}
};

TEST_F(GuardarDetallesSinHabitacionTest, FirmDetailWithoutAPickedRoomIsRefused) {
    Det d;
    d.entrada = "2026-05-11";
    d.salida = "2026-05-12";
    EXPECT_EQ(Guardar(1, "CONH", Lista({d}), /*asignar=*/true), "false");
    EXPECT_EQ(
        CuentaLog("No quedan habitaciones de tipo DOB entre las fechas 11/05/2026 y 12/05/2026"),
        1);
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM DETALLERESERVA_VESTORA WHERE RESERVA_=1"), 1);
    // Without assignment the first field is the room itself, stored as sent.
    EXPECT_EQ(Guardar(1, "CONH", Lista({d}), /*asignar=*/false), "true");
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM DETALLERESERVA_VESTORA WHERE RESERVA_=1 AND "
                         "HABITACION_='DOB'"),
              1);
}

}  // namespace
}  // namespace vivi
