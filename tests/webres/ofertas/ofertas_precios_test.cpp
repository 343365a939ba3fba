/*
 * Checks the offer methods against the single-purpose methods they must agree with. The sample
 * hotel gets the extra rates in kTarifas, and three type keys are enabled in the INI before the
 * service starts. An offer holds one list of rate groups. Each rate group is the rate's data
 * followed by board groups. Each board group is the board's record followed by type groups. Each
 * type group is the type's record, its availability and its prices. Each part is compared with
 * GetDatosTarifaJSON, GetRegimenesJSON, GetHabitacionesLibresTipo and CalcularPrecioFinalDetalle.
 */
#include "webres/ofertas/ofertas_precios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/metodos_catalogo.h"
#include "catalog/metodos_tarifas.h"
#include "core/http/method_table.h"
#include "webres/guardar/reservas_web.h"
#include "webres/metodos_disponibilidad.h"
#include "webres/metodos_reservas_cliente.h"

namespace vivi {
namespace {

// Beside the sample's web rate 2 (DOB, IND, SUI; AD, MP; VAT included):
//   rate 3  web, without VAT, DOB and IND only, boards AD and MP, its own prices
//   rate 4  web, whose only board code is in lower case: no board of the table matches
//   rate 0  web, left out by its code
constexpr std::string_view kTarifas = R"SQL(
INSERT INTO TARIFA_VESTORA (TARIFA_, TARIFA, AVANZADA, VISIBLE_WEB, IVA_INC, ESTADO,
  PRECIOS_PERSONA, ALTERNATIVA_, DTO_ANTELACION, DIAS_ANTELACION_DTO, REEMBOLSABLE,
  DEPOSITO_RES, PLAZO_ANULACION_RES, IMPORTE_ANULACION_RES)
  VALUES (3, 'Oferta sin IVA', 'S', 'S', 'N', 'A', 'N', 0, 0, 0, 'N', 20, 3, 15);
INSERT INTO TARIFA_AV_TIPOS_HAB (TARIFA_, TIPOHAB_) VALUES (3, 'DOB');
INSERT INTO TARIFA_AV_TIPOS_HAB (TARIFA_, TIPOHAB_) VALUES (3, 'IND');
INSERT INTO TARIFA_AV_REGIMENES (TARIFA_, REGIMEN_) VALUES (3, 'AD');
INSERT INTO TARIFA_AV_REGIMENES (TARIFA_, REGIMEN_) VALUES (3, 'MP');
INSERT INTO TARIFA_AV_PRECIOS (TARIFA_, PERIODO_, TIPOHAB_, REGIMEN_, PRECIO) VALUES (3, 1, 'DOB', 'AD', 70.15);
INSERT INTO TARIFA_AV_PRECIOS (TARIFA_, PERIODO_, TIPOHAB_, REGIMEN_, PRECIO) VALUES (3, 1, 'DOB', 'MP', 90);
INSERT INTO TARIFA_AV_PRECIOS (TARIFA_, PERIODO_, TIPOHAB_, REGIMEN_, PRECIO) VALUES (3, 1, 'IND', 'AD', 50);
INSERT INTO TARIFA_AV_PRECIOS (TARIFA_, PERIODO_, TIPOHAB_, REGIMEN_, PRECIO) VALUES (3, 1, 'IND', 'MP', 65.5);
INSERT INTO TARIFA_AV_SUPLEMENTOS (TARIFA_, PERIODO_, TIPOHAB_, REGIMEN_, SUPLETORIO,
  USOINDIVIDUAL, CUNA, MASCOTA, TERCERHUESPED, CUARTOHUESPED, NINO)
  VALUES (3, 1, 'IND', 'MP', 11, 12, 13, 14, 15, 16, 17.25);
INSERT INTO TARIFA_VESTORA (TARIFA_, TARIFA, AVANZADA, VISIBLE_WEB, IVA_INC, ESTADO)
  VALUES (4, 'Sin regímenes', 'S', 'S', 'S', 'A');
INSERT INTO TARIFA_AV_REGIMENES (TARIFA_, REGIMEN_) VALUES (4, 'ad');
INSERT INTO TARIFA_VESTORA (TARIFA_, TARIFA, AVANZADA, VISIBLE_WEB, IVA_INC, ESTADO)
  VALUES (0, 'Código cero', 'S', 'S', 'S', 'A');
)SQL";

class OfertasTest : public ::testing::Test {
  protected:
    // The fixture runs kTarifas beside the sample data.
    OfertasTest() : web(kTarifas) {}
    void SetUp() override {
        test::HoyUnoDeMayo();
        http::MethodTable t;
        webres::RegistrarMetodosReservasCliente(t);
        catalog::RegistrarMetodosTarifas(t);
        catalog::RegistrarMetodosCatalogo(t);
        webres::RegistrarMetodosDisponibilidad(t);
        web.Publish(std::move(t));
        for (const char* clave : {"DOB  (Doble)", "IND  (Individual)", "SUI  (Suite)"})
            web.SetIni("TiposHabitaciones", clave, "1");
        web.Start();
    }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    std::string Texto(std::string_view metodo, const std::vector<std::string>& args) {
        auto r = web.Call(metodo, args);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? r.Result(0).get<std::string>() : "";
    }
    http::Json Oferta(const std::string& entrada, const std::string& salida) {
        return http::Json::parse(
            Texto("GetHabsLibresPreciosJSON", {entrada, salida, "2026-05-01", "true"}));
    }
    // The eight amounts of the price method, as numbers.
    std::vector<double> PreciosDelMetodo(const std::string& tipo, const std::string& regimen,
                                         int tarifa) {
        // The arguments are type, board, a 20-23 May stay, seven "S" flags, three "1"s, the rate
        // and the booking date of 1 May.
        const std::string texto =
            Texto("CalcularPrecioFinalDetalle",
                  {tipo, regimen, "2026-05-20", "2026-05-23", "S", "S", "S", "S", "S", "S", "S",
                   "1", "1", "1", std::to_string(tarifa), "2026-05-01"});
        std::vector<double> importes;
        // Splits on "--" with a condition of i <= size, so the field after the last separator is
        // read. For "10,5--20": i=0 gives fin=4 and 10.5, then i=6 gives fin=8 and 20, and i=10
        // stops. An empty field makes stod throw and fails the test.
        for (size_t i = 0; i <= texto.size();) {
            size_t fin = texto.find("--", i);
            if (fin == std::string::npos) fin = texto.size();
            importes.push_back(Numero(texto.substr(i, fin - i)));
            i = fin + 2;
        }
        return importes;
    }
    // Amounts use a comma as decimal mark: "56,93" becomes 56.93.
    static double Numero(std::string t) {
        for (char& c : t)
            if (c == ',') c = '.';
        return std::stod(t);
    }
    test::WebFixture web;
};

TEST_F(OfertasTest, PricesEveryAllowedRateBoardAndRoomTypeAsThePriceMethodsDo) {
    const http::Json oferta = Oferta("2026-05-20", "2026-05-23");
    // The offer object has exactly one key.
    ASSERT_EQ(oferta.size(), 1u);
    const http::Json& tarifas = oferta.at("PRECIOS_TARIFA_REG_TIPOHAB");
    // Rate 4 still forms a group, but its only board 'ad' matches no board, so the group holds
    // only its data.
    ASSERT_EQ(tarifas.size(), 3u) << "rates 2, 3 and 4; rate 0 is left out";

    struct Esperado {
        int tarifa;
        std::vector<std::string> regimenes;
        std::vector<std::string> tipos;
    };
    // The expected order of rates, boards and types is the order the offer lists them in.
    const std::vector<Esperado> esperados = {
        {2, {"AD", "MP"}, {"DOB", "IND", "SUI"}},
        {3, {"AD", "MP"}, {"DOB", "IND"}},
        {4, {}, {}},
    };
    const http::Json regimenes = http::Json::parse(Texto("GetRegimenesJSON", {})).at("REGIMENES");
    for (size_t t = 0; t < esperados.size(); ++t) {
        const Esperado& e = esperados[t];
        const http::Json& grupo = tarifas[t];
        SCOPED_TRACE("rate " + std::to_string(e.tarifa));
        // The first element of a rate group must equal the first DATOS_TARIFA record for that
        // rate.
        EXPECT_EQ(grupo[0],
                  http::Json::parse(Texto("GetDatosTarifaJSON", {std::to_string(e.tarifa)}))
                      .at("DATOS_TARIFA")[0]);
        ASSERT_EQ(grupo.size(), 1 + e.regimenes.size());
        for (size_t r = 0; r < e.regimenes.size(); ++r) {
            const http::Json& grupo_regimen = grupo[1 + r];
            EXPECT_EQ(grupo_regimen[0]["REGIMEN_"], e.regimenes[r]);
            // Looks up the board's own record by code to compare with the head of the board group.
            const auto registro =
                std::find_if(regimenes.begin(), regimenes.end(),
                             [&](const auto& x) { return x["REGIMEN_"] == e.regimenes[r]; });
            EXPECT_EQ(grupo_regimen[0], *registro);
            ASSERT_EQ(grupo_regimen.size(), 1 + e.tipos.size());
            for (size_t h = 0; h < e.tipos.size(); ++h) {
                const http::Json& grupo_tipo = grupo_regimen[1 + h];
                ASSERT_EQ(grupo_tipo.size(), 3u);
                EXPECT_EQ(grupo_tipo[0]["TIPOHAB_"], e.tipos[h]);
                // A type record has 11 fields.
                EXPECT_EQ(grupo_tipo[0].size(), 11u);
                // The offer gives availability as text, so the integer from the single method is
                // converted before comparing.
                EXPECT_EQ(grupo_tipo[1]["DISPONIBILIDAD"],
                          std::to_string(web.Call("GetHabitacionesLibresTipo",
                                                  {e.tipos[h], "2026-05-20", "2026-05-23"})
                                             .Result(0)
                                             .get<int>()));
                std::vector<double> ofrecidos;
                // The amounts are taken in the order items() yields them. The comparison relies on
                // that order matching the eight amounts of the price method.
                for (const auto& [clave, valor] : grupo_tipo[2].items())
                    ofrecidos.push_back(Numero(valor.get<std::string>()));
                EXPECT_EQ(ofrecidos, PreciosDelMetodo(e.tipos[h], e.regimenes[r], e.tarifa))
                    << e.tipos[h] << " " << e.regimenes[r];
            }
        }
    }
    // The general number form: no trailing zeros; rate 3 adds the VAT it lacks.
    EXPECT_EQ(tarifas[1][2][2][2]["PRECIO_NINO"], "56,93");  // 51,75 and VAT
    // Rate 2, board AD, type DOB: the type record carries the room type's description.
    EXPECT_EQ(tarifas[0][1][1][0]["DESCRIPCION"], "Habitación doble");
}

TEST_F(OfertasTest, OneRoomTypeKeepsBoardGroupsOfRatesThatExcludeIt) {
    // The per-type method gets the type code first, and its last argument is "false".
    const http::Json oferta = http::Json::parse(Texto(
        "GetHabsLibresPreciosPorTipoJSON",
        {"SUI", "2026-05-20", "2026-05-23", "2026-05-01", "false"}))["PRECIOS_TARIFA_REG_TIPOHAB"];
    ASSERT_EQ(oferta.size(), 3u);
    // Rate 2's group is its data plus the AD and MP board groups.
    ASSERT_EQ(oferta[0].size(), 3u);
    EXPECT_EQ(oferta[0][1][1][0]["DESCRIPCION"], "Suite nupcial");
    // The sample has one suite, 301, and it is free on 20-23 May.
    EXPECT_EQ(oferta[0][1][1][1]["DISPONIBILIDAD"], "1");
    // Rate 3 does not sell suites: its board groups hold their board alone.
    ASSERT_EQ(oferta[1].size(), 3u);
    EXPECT_EQ(oferta[1][1].size(), 1u);
    // Rate 4 is still the third group, so the per-type offer lists all three rates.
    EXPECT_EQ(oferta[1][2].size(), 1u);
}

TEST_F(OfertasTest, NoOfferForAPastArrivalOrAStayWithoutFreeRooms) {
    // Reservation 30 takes every room from 1 to 5 June, so a 2-4 June stay finds none free.
    web.Exec(
        "INSERT INTO RESERVA_VESTORA (RESERVA_, ANULADA) VALUES (30, 'N');"
        "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, FECHAIN, FECHAOUT) "
        "SELECT 30, HABITACION_, '2026-06-01', '2026-06-05' FROM HABITACION;");
    struct Caso {
        const char* metodo;
        std::vector<std::string> args;
    };
    // The cases are an arrival before today (30 April), a fully booked stay, and an unknown type
    // code. Each must give an empty answer.
    const std::vector<Caso> casos = {
        {"GetHabsLibresPreciosJSON", {"2026-04-30", "2026-05-02", "2026-04-01", "true"}},
        {"GetHabsLibresPreciosJSON", {"2026-06-02", "2026-06-04", "2026-05-01", "true"}},
        {"GetHabsLibresPreciosPorTipoJSON",
         {"DOB", "2026-04-30", "2026-05-02", "2026-04-01", "true"}},
        {"GetHabsLibresPreciosPorTipoJSON",
         {"DOB", "2026-06-02", "2026-06-04", "2026-05-01", "true"}},
        {"GetHabsLibresPreciosPorTipoJSON",
         {"XXX", "2026-05-20", "2026-05-23", "2026-05-01", "true"}},
    };
    // The first argument identifies the failing case.
    for (const Caso& c : casos) EXPECT_EQ(Texto(c.metodo, c.args), "") << c.args[0];
}

}  // namespace
}  // namespace vivi
