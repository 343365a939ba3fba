#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/metodos_tarifas.h"
#include "support/web_fixture.h"
#include "tarifa_datos.h"

namespace vivi::catalog {
namespace {

struct Estancia {
    std::string tipo = "DOB";
    std::string regimen = "AD";
    std::string llegada;
    std::string salida;
    int tarifa = 10;
    std::string reserva = "2030-03-01";
    int ninos = 0;
    int adultos = 2;
};

// The sixteen arguments of the price methods; the supplement flags are asked for ("S") in
// every call because they must change nothing.
std::vector<std::string> Argumentos(const Estancia& e) {
    return {e.tipo,
            e.regimen,
            e.llegada,
            e.salida,
            "S",
            "S",
            "S",
            "S",
            "S",
            "S",
            "S",
            "1",
            std::to_string(e.ninos),
            std::to_string(e.adultos),
            std::to_string(e.tarifa),
            e.reserva};
}

class TarifaPrecioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        http::MethodTable t;
        RegistrarMetodosTarifas(t);
        web.Publish(std::move(t));
        web.Start();
    }
    std::string Precio(std::string_view metodo, const Estancia& e) {
        auto r = web.Call(metodo, Argumentos(e));
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? r.Result(0).get<std::string>() : r.body;
    }
    test::WebFixture web{kTarifasSql};
};

struct CasoPrecio {
    const char* caso;
    Estancia estancia;
    const char* base;  // CalcularPrecioBaseDetalle
};

TEST_F(TarifaPrecioTest, StayPricesNightByNight) {
    const std::string kCero = "0,00--0,00--0,00--0,00--0,00--0,00--0,00--0,00";
    const CasoPrecio casos[] = {
        // 80 + 80 in p90, then 100 less 5 % (3 nights) in p91.
        {"across two periods",
         {.llegada = "2030-03-13", .salida = "2030-03-16", .reserva = "2030-03-10"},
         "255,00--70,00--30,00--15,00--37,50--75,00--75,00--45,00"},
        // Booked 45 days ahead: 100 - 10 % = 90, then 90 - 5 % = 85,50 a night.
        {"advance and stay discounts",
         {.llegada = "2030-03-18", .salida = "2030-03-21", .reserva = "2030-02-01"},
         "256,50--90,00--30,00--15,00--37,50--75,00--75,00--45,00"},
        // Two nights: no stay discount; the advance discount alone.
        {"advance discount alone",
         {.llegada = "2030-03-18", .salida = "2030-03-20", .reserva = "2030-02-01"},
         "180,00--60,00--20,00--10,00--25,00--50,00--50,00--30,00"},
        // Sunday is not sold under rate 10: its alternative prices it at 70.
        {"sunday from the alternative",
         {.llegada = "2030-03-09", .salida = "2030-03-11"},
         "150,00--20,00--10,00--5,00--12,50--25,00--25,00--15,00"},
        // The alternative does not sell IND; its own alternative is never tried.
        {"one level of alternative",
         {.tipo = "IND", .llegada = "2030-03-09", .salida = "2030-03-11"},
         "60,00--0,00--0,00--0,00--0,00--0,00--0,00--0,00"},
        // Restrictions of the stay send every night to the alternative.
        {"one day of advance",
         {.llegada = "2030-03-12", .salida = "2030-03-14", .reserva = "2030-03-11"},
         "140,00--0,00--0,00--0,00--0,00--0,00--0,00--0,00"},
        {"three children",
         {.llegada = "2030-03-12", .salida = "2030-03-14", .ninos = 3},
         "140,00--0,00--0,00--0,00--0,00--0,00--0,00--0,00"},
        {"four adults",
         {.llegada = "2030-03-12", .salida = "2030-03-14", .adultos = 4},
         "140,00--0,00--0,00--0,00--0,00--0,00--0,00--0,00"},
        {"eleven nights",
         {.llegada = "2030-03-01", .salida = "2030-03-12"},
         "770,00--0,00--0,00--0,00--0,00--0,00--0,00--0,00"},
        // Board codes in the price rows match in any case; the rate's list does not.
        {"board in small letters",
         {.regimen = "ad", .llegada = "2030-03-12", .salida = "2030-03-13"},
         "70,00--0,00--0,00--0,00--0,00--0,00--0,00--0,00"},
        // The last night starts at midnight of the 14th, before noon of the departure.
        {"departure at noon",
         {.llegada = "2030-03-12", .salida = "2030-03-14 12:00:00"},
         "240,00--60,00--30,00--15,00--37,50--75,00--75,00--45,00"},
        {"no night", {.llegada = "2030-03-12", .salida = "2030-03-12"}, kCero.c_str()},
        {"departure before arrival",
         {.llegada = "2030-03-12", .salida = "2030-03-10"},
         kCero.c_str()},
        {"rate that does not exist",
         {.llegada = "2030-03-12", .salida = "2030-03-14", .tarifa = 999},
         kCero.c_str()},
        // Each night rounds to 33,33 before it is added.
        {"rounded per night",
         {.llegada = "2030-03-04", .salida = "2030-03-06", .tarifa = 21},
         "66,66--0,00--0,00--0,00--0,00--0,00--0,00--0,00"},
        // VAT included (10 %): the base is 110 / 1,1.
        {"vat included",
         {.llegada = "2030-03-04", .salida = "2030-03-05", .tarifa = 20},
         "100,00--0,00--0,00--0,00--0,00--0,00--0,00--0,00"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Precio("CalcularPrecioBaseDetalle", c.estancia), c.base) << c.caso;
    }
}

TEST_F(TarifaPrecioTest, FinalPriceAddsVatOnlyWhereTheRateExcludesIt) {
    const Estancia excluido{.llegada = "2030-03-09", .salida = "2030-03-11"};
    EXPECT_EQ(Precio("CalcularPrecioFinalDetalle", excluido),
              "165,00--22,00--11,00--5,50--13,75--27,50--27,50--16,50");
    const Estancia incluido{.llegada = "2030-03-04", .salida = "2030-03-05", .tarifa = 20};
    EXPECT_EQ(Precio("CalcularPrecioFinalDetalle", incluido),
              "110,00--0,00--0,00--0,00--0,00--0,00--0,00--0,00");
}

TEST_F(TarifaPrecioTest, JsonGivesTheSumsUnrounded) {
    const Estancia incluido{.llegada = "2030-03-04", .salida = "2030-03-05", .tarifa = 22};
    EXPECT_EQ(Precio("CalcularPrecioBaseDetalleJSON", incluido),
              R"({"PRECIOS_DETALLE":[{"PRECIO_ESTANCIA":"90,9090909090909",)"
              R"("PRECIO_SUPLETORIO":"0","PRECIO_USO_INDIVIDUAL":"0","PRECIO_CUNA":"0",)"
              R"("PRECIO_MASCOTA":"0","PRECIO_3_HUESPED":"0","PRECIO_4_HUESPED":"0",)"
              R"("PRECIO_NINO":"0"}]})");
    const Estancia descuentos{
        .llegada = "2030-03-18", .salida = "2030-03-21", .reserva = "2030-02-01"};
    EXPECT_EQ(Precio("CalcularPrecioFinalDetalleJSON", descuentos),
              R"({"PRECIOS_DETALLE":[{"PRECIO_ESTANCIA":"282,15",)"
              R"("PRECIO_SUPLETORIO":"99","PRECIO_USO_INDIVIDUAL":"33","PRECIO_CUNA":"16,5",)"
              R"("PRECIO_MASCOTA":"41,25","PRECIO_3_HUESPED":"82,5","PRECIO_4_HUESPED":"82,5",)"
              R"("PRECIO_NINO":"49,5"}]})");
}

}  // namespace
}  // namespace vivi::catalog
