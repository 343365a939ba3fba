/*
 * Tests the reservation save method end to end through a web fixture. Each test registers the
 * reservation methods, sends GuardarReserva a header record, a customer record and a detail list
 * built by the test helpers, and checks three things: the returned locator or error text, the rows
 * written, and the service log. SetUp fixes the clock before the service starts and TearDown
 * clears it, so locators and date checks rely on that order. Subclasses give the fixture extra SQL
 * through the constructor, such as deleting the booking source, or attach a fake channel manager
 * whose pushes are checked after the commit.
 */
#include "webres/guardar/guardar_reserva.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/http/method_table.h"
#include "reservas_web.h"
#include "support/fichero_inmutable.h"
#include "support/fake_channel_manager.h"
#include "support/https_client.h"
#include "support/temp_dir.h"
#include "support/test_cert.h"
#include "webres/metodos_reservas.h"

namespace vivi {
namespace {

using test::Cab;
using test::Cli;
using test::Det;
using test::Lista;

// Held as a std::string so EXPECT_EQ and std::count can compare it directly with the string
// replies gathered by the tests.
const std::string kError(webres::kErrorGuardarReserva);

class GuardarReservaTest : public ::testing::Test {
  protected:
    // Empty by default; subclasses pass SQL statements to the fixture's constructor, so they apply
    // to the database before SetUp starts the service.
    explicit GuardarReservaTest(std::string_view extra_sql = {}) : web(extra_sql) {}

    void SetUp() override {
        // The clock is fixed before the service starts, so everything the service derives from
        // "today" sees the fixed date.
        test::HoyUnoDeMayo();
        // Methods must be published before Start; the table is moved into the fixture, so it is
        // not reused here.
        http::MethodTable t;
        webres::RegistrarMetodosReservas(t);
        web.Publish(std::move(t));
        web.Start();
    }
    // Restores the real clock so a later test does not inherit the fixed date.
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    // The reply of a save: the locator or the error text ("<status N>" for another reply).
    std::string Guardar(const std::string& cabecera, const std::string& cliente,
                        const std::string& detalles) {
        // A list over 4000 bytes is sent in the body instead of the request line; the header and
        // customer records still travel as arguments.
        if (detalles.size() > 4000) return GuardarEnCuerpo(cabecera, cliente, detalles);
        auto r = web.Call("GuardarReserva", {cabecera, cliente, detalles});
        // A non-200 reply becomes "<status N> body" instead of reaching Result, so a test
        // expecting a locator fails showing the server's error text.
        if (r.status != 200) return "<status " + std::to_string(r.status) + "> " + r.body;
        return r.Result(0).get<std::string>();
    }
    // A list too long for a request's head goes in its body, as a booking engine sends it.
    std::string GuardarEnCuerpo(const std::string& cabecera, const std::string& cliente,
                                const std::string& detalles) {
        test::HttpsRequest req;
        // Only the header and customer go into the URL; the detail list is the third argument,
        // carried by the body.
        req.url = web.Url("GuardarReserva", {cabecera, cliente});
        req.user = "web";
        req.body = detalles;
        const auto r = test::HttpsCall(req);
        // Parsed without exceptions: a body that is not JSON gives a discarded value, which is
        // then reported with its status like any other failure.
        const auto json = http::Json::parse(r.body, nullptr, false);
        if (r.status != 200 || json.is_discarded())
            return "<status " + std::to_string(r.status) + "> " + r.body;
        // The locator or error text is the first element of the "result" array, as Result(0) reads
        // it on the other path.
        return json["result"][0].get<std::string>();
    }
    std::string Texto(std::string_view sql) { return test::Texto(web, sql); }

    // Turns on room assignment and marks four listed rooms in the ini; with this, a save gets an
    // "R" locator and rows in the firm tables with picked rooms.
    void Firme() {
        web.SetIni("Reservas", "AsignarHabitacion", "1");
        for (const char* clave : {"101  (Doble)", "102  (Doble)", "104  (Doble)", "201  (Ind)"}) {
            web.SetIni("NumerosHabitaciones", clave, "1");
        }
    }

    // The messages given appear in the service log in this order (others may lie between).
    void EsperarLog(const std::vector<std::string>& esperados) {
        // The search resumes after each match, so the expected messages must appear in the given
        // order. A message listed twice, like "Detalle de reserva guardado", needs two separate
        // log lines.
        const auto log = web.LogMessages();
        auto it = log.begin();
        for (const auto& m : esperados) {
            it = std::find(it, log.end(), m);
            ASSERT_NE(it, log.end()) << "missing or out of order: " << m;
            ++it;
        }
    }
    // True when any log message starts with the prefix; rfind from position 0 only matches at the
    // start.
    bool EnLog(std::string_view prefijo) {
        for (const auto& m : web.LogMessages()) {
            if (m.rfind(prefijo, 0) == 0) return true;
        }
        return false;
    }

    test::WebFixture web;
};

// The default Det is a DOB from 20 to 23 May costing 300 for the stay; the second line adds an IND
// from 21 to 25 May.
TEST_F(GuardarReservaTest, ProvisionalSaveStoresHeaderLinesAndNewCustomer) {
    Det doble;  // DOB 20-23 May, 300 for the stay
    Det individual;
    individual.habitacion = "IND";
    individual.entrada = "2026-05-21";
    individual.salida = "2026-05-25";
    individual.precio = "400,00";
    individual.cant_sup_nino = "3";
    individual.pr_nino = "90,00";

    // The locator's final digits carry the provisional code, which the queries below select as
    // RESERVAPROV_=2.
    ASSERT_EQ(Guardar(Cab().Texto(), Cli().Texto(), Lista({doble, individual})),
              "P202604200000002");

    const char* h = " FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_=2";
    EXPECT_EQ(Texto(std::string("SELECT LOCALIZADOR_") + h), "P202604200000002");
    EXPECT_EQ(Texto(std::string("SELECT TITULAR") + h), "Ana Ruiz");
    EXPECT_EQ(Texto(std::string("SELECT TELEFONO") + h), "600111222");
    EXPECT_EQ(Texto(std::string("SELECT EMAIL") + h), "ana@example.com");
    EXPECT_EQ(web.Scalar(std::string("SELECT PROCEDENCIA_") + h), 2);
    // Customer 3 is the new customer created from the record; the header points to it.
    EXPECT_EQ(web.Scalar(std::string("SELECT CLIENTE_") + h), 3);
    EXPECT_EQ(web.Scalar(std::string("SELECT CAST(DEPOSITO * 100 AS INTEGER)") + h), 5000);
    EXPECT_EQ(web.Scalar(std::string("SELECT PLAZO_ANULACION") + h), 7);
    EXPECT_EQ(web.Scalar(std::string("SELECT CAST(IMPORTE_ANULACION * 100 AS INTEGER)") + h), 2000);
    EXPECT_EQ(Texto(std::string("SELECT OBSERVACIONES") + h),
              "Observaciones de la reserva: Llegada tarde");
    EXPECT_EQ(Texto(std::string("SELECT CONFIRMADA") + h), "N");
    EXPECT_EQ(Texto(std::string("SELECT POSIBLE") + h), "<NULL>");
    // The booking date is filled in, but its value is not pinned, so only its presence is checked.
    EXPECT_EQ(web.Scalar(std::string("SELECT COUNT(*)") + h + " AND FECHARESERVA IS NOT NULL"), 1);
    // Widened by both lines: the second moves only the departure.
    EXPECT_EQ(Texto(std::string("SELECT CAST(FECHAIN AS VARCHAR(10))") + h), "2026-05-20");
    EXPECT_EQ(Texto(std::string("SELECT CAST(FECHAOUT AS VARCHAR(10))") + h), "2026-05-25");
    // The header spans both lines: 20 May is the earliest arrival and 25 May the latest departure,
    // so 5 nights.
    EXPECT_EQ(web.Scalar(std::string("SELECT NDIAS") + h), 5);

    // Lines numbered in list order, with prices per night.
    const std::string d = " FROM DETALLERESERVA_PROVISIONAL WHERE RESERVAPROV_=2 AND NUMERO_=";
    EXPECT_EQ(Texto("SELECT TIPOHAB_" + d + "1"), "DOB");
    EXPECT_EQ(Texto("SELECT TIPOHAB_" + d + "2"), "IND");
    EXPECT_EQ(web.Scalar("SELECT NDIAS" + d + "1"), 3);
    EXPECT_EQ(web.Scalar("SELECT NDIAS" + d + "2"), 4);
    // Prices are stored per night: 300 over 3 nights and 400 over 4 nights both give 100, checked
    // as 100000 thousandths.
    EXPECT_EQ(web.Scalar("SELECT CAST(PRECIO * 1000 AS INTEGER)" + d + "1"), 100000);
    EXPECT_EQ(web.Scalar("SELECT CAST(PRECIO * 1000 AS INTEGER)" + d + "2"), 100000);
    EXPECT_EQ(web.Scalar("SELECT CAST(PR_SUPLETORIO * 1000 AS INTEGER)" + d + "1"), 10000);
    EXPECT_EQ(web.Scalar("SELECT CAST(PR_NINO * 1000 AS INTEGER)" + d + "1"), 0);
    // The child price of 90 is split over 4 nights and 3 children: 90/4/3 = 7.5, or 7500
    // thousandths.
    EXPECT_EQ(web.Scalar("SELECT CAST(PR_NINO * 1000 AS INTEGER)" + d + "2"), 7500);  // 90/4/3
    EXPECT_EQ(web.Scalar("SELECT COMENSALES" + d + "1"), 2);
    EXPECT_EQ(Texto("SELECT SUPLETORIO || NINO || CUNA" + d + "1"), "SSN");
    EXPECT_EQ(Texto("SELECT CAST(FECHAIN AS VARCHAR(10))" + d + "2"), "2026-05-21");

    // The new customer under the first free code, with its record's values.
    EXPECT_EQ(Texto("SELECT DNI FROM CLIENTE WHERE CLIENTE_=3"), "11111111H");
    EXPECT_EQ(Texto("SELECT NOMBRE || APELLIDO1 || APELLIDO2 FROM CLIENTE WHERE CLIENTE_=3"),
              "AnaRuizGil");
    EXPECT_EQ(Texto("SELECT CAST(FECHANAC AS VARCHAR(10)) FROM CLIENTE WHERE CLIENTE_=3"),
              "1990-05-06");
    EXPECT_EQ(web.Scalar("SELECT PROVINCIA_ FROM CLIENTE WHERE CLIENTE_=3"), 5);

    EsperarLog({"Nuevo cliente 000003",
                "Generada cabecera de reserva con localizador P202604200000002",
                "Detalle de reserva guardado", "Detalle de reserva guardado",
                "Reserva guardada con éxito. Localizador: P202604200000002"});
}

// Firm mode writes to RESERVA_VESTORA and picks concrete rooms, unlike the provisional save, which
// stores only room types.
TEST_F(GuardarReservaTest, FirmSavePicksListedRoomsAndFindsCustomerByDocument) {
    Firme();
    Cli cliente;
    // The lowercase document number still matches customer 1, so the lookup ignores case.
    cliente.campos[1] = "12345678z";  // customer 1, stored in capitals
    cliente.campos[3] = "Otro nombre";
    Det doble;  // 102 and 104 are free; provisional 1 leaves one DOB to sell
    doble.entrada = "2026-05-11";
    doble.salida = "2026-05-13";
    Det individual;
    individual.habitacion = "IND";
    individual.entrada = "2026-05-12";
    individual.salida = "2026-05-14";

    ASSERT_EQ(Guardar(Cab().Texto(), cliente.Texto(), Lista({doble, individual})),
              "R202604200000003");

    const char* h = " FROM RESERVA_VESTORA WHERE RESERVA_=3";
    EXPECT_EQ(Texto(std::string("SELECT NOMBRECLIENTE") + h), "Ana Ruiz");
    EXPECT_EQ(Texto(std::string("SELECT TIPORESERVA") + h), "R");
    EXPECT_EQ(Texto(std::string("SELECT LOCALIZADOR_") + h), "R202604200000003");
    EXPECT_EQ(web.Scalar(std::string("SELECT CLIENTE_") + h), 1);
    EXPECT_EQ(Texto(std::string("SELECT CAST(FECHAIN AS VARCHAR(10))") + h), "2026-05-11");
    EXPECT_EQ(Texto(std::string("SELECT CAST(FECHAOUT AS VARCHAR(10))") + h), "2026-05-14");
    // The header spans 11 to 14 May, the double's arrival to the single's departure, so 3 nights.
    EXPECT_EQ(web.Scalar(std::string("SELECT NDIAS") + h), 3);
    EXPECT_EQ(Texto("SELECT LIST(HABITACION_, ',') FROM (SELECT HABITACION_ FROM "
                    "DETALLERESERVA_VESTORA WHERE RESERVA_=3 ORDER BY HABITACION_)"),
              "102,201");
    // The default 300 for the stay spread over the double's two nights (11 to 13 May) gives 150 a
    // night.
    EXPECT_EQ(web.Scalar("SELECT CAST(PRECIO AS INTEGER) FROM DETALLERESERVA_VESTORA "
                         "WHERE RESERVA_=3 AND HABITACION_='102'"),
              150);
    // The stored customer keeps its own data.
    EXPECT_EQ(Texto("SELECT NOMBRE FROM CLIENTE WHERE CLIENTE_=1"), "José Ángel");
    // Still three customers: an existing customer found by document adds no row.
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM CLIENTE"), 3);
    EsperarLog({"Cliente existente 000001",
                "Generada cabecera de reserva con localizador R202604200000003",
                "Reserva guardada con éxito. Localizador: R202604200000003"});
}

TEST_F(GuardarReservaTest, CustomerRecordWithoutDocumentNumberIsANewCustomer) {
    // Customer 4 is given an empty document so the test shows an empty document in the record does
    // not match it.
    web.Exec("UPDATE CLIENTE SET DNI='' WHERE CLIENTE_=4;");
    Cli cliente;
    cliente.campos[1] = "";
    ASSERT_EQ(Guardar(Cab().Texto(), cliente.Texto(), Lista({Det()})), "P202604200000002");
    // A new customer 3 is created instead of matching customer 4, whose name is left untouched.
    EXPECT_EQ(web.Scalar("SELECT CLIENTE_ FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_=2"), 3);
    EXPECT_EQ(Texto("SELECT NOMBRE FROM CLIENTE WHERE CLIENTE_=3"), "Ana");
    EXPECT_EQ(Texto("SELECT NOMBRE FROM CLIENTE WHERE CLIENTE_=4"), "Jean-François");
}

// An empty customer record is allowed. The header's empty remarks, deadline 0 and amount 0 are
// stored as NULL, as the checks below show.
TEST_F(GuardarReservaTest, EmptyCustomerRecordBooksWithoutCustomer) {
    Cab cab;
    cab.observaciones = "";
    cab.plazo = "0";
    cab.importe = "0";
    ASSERT_EQ(Guardar(cab.Texto(), "", Lista({Det()})), "P202604200000002");
    const char* h = " FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_=2";
    EXPECT_EQ(Texto(std::string("SELECT CLIENTE_") + h), "<NULL>");
    EXPECT_EQ(Texto(std::string("SELECT EMAIL") + h), "");
    EXPECT_EQ(Texto(std::string("SELECT OBSERVACIONES") + h), "<NULL>");
    EXPECT_EQ(Texto(std::string("SELECT PLAZO_ANULACION") + h), "<NULL>");
    EXPECT_EQ(Texto(std::string("SELECT IMPORTE_ANULACION") + h), "<NULL>");
    // Neither customer message is logged, so no customer lookup ran.
    EXPECT_FALSE(EnLog("Nuevo cliente"));
    EXPECT_FALSE(EnLog("Cliente existente"));
}

// With ClienteGenerico set, every save books under customer 7 and the ini's name. The record's
// name and email move into the remarks.
TEST_F(GuardarReservaTest, GenericCustomerModeKeepsTheCustomerInTheRemarks) {
    web.SetIni("Reservas", "ClienteGenerico", "7");
    web.SetIni("Reservas", "NombreClienteGenerico", "Cliente Web");
    Cli cliente;
    for (auto& c : cliente.campos) c.clear();
    cliente.campos[3] = "Ana";
    cliente.campos[17] = "ana@example.com";

    ASSERT_EQ(Guardar(Cab().Texto(), cliente.Texto(), Lista({Det()})), "P202604200000002");
    const char* h = " FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_=2";
    EXPECT_EQ(web.Scalar(std::string("SELECT CLIENTE_") + h), 7);
    EXPECT_EQ(Texto(std::string("SELECT TITULAR") + h), "Cliente Web");
    EXPECT_EQ(Texto(std::string("SELECT EMAIL") + h), "ana@example.com");
    // The customer details come first, CRLF separated, then a blank line and the header's own
    // remarks.
    EXPECT_EQ(Texto(std::string("SELECT OBSERVACIONES") + h),
              "Nombre: Ana\r\nEmail: ana@example.com\r\n\r\n Observaciones de la reserva: "
              "Llegada tarde");
    // No customer row is added in generic mode.
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM CLIENTE"), 3);
    EsperarLog({"Usando cliente genérico para reservas web ",
                "Reserva guardada con éxito. Localizador: P202604200000002"});

    // Without remarks of either kind the header's remarks are the empty text.
    Cab sin;
    sin.observaciones = "";
    // Unlike the empty-customer save above, generic mode stores the empty text here, not NULL,
    // when there are no remarks of either kind.
    ASSERT_EQ(Guardar(sin.Texto(), "", Lista({Det()})), "P202604200000003");
    EXPECT_EQ(Texto("SELECT OBSERVACIONES FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_=3"), "");
    EXPECT_EQ(web.Scalar("SELECT CLIENTE_ FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_=3"), 7);
}

TEST_F(GuardarReservaTest, EstadoReservaSetsConfirmadaOrPosible) {
    struct Caso {
        // The ini key is set only when estado is non-null and is never cleared, so the first case
        // must run before any other sets it.
        const char* estado;  // nullptr: key absent
        const char* confirmada;
        const char* posible;
    };
    const Caso casos[] = {
        {nullptr, "N", "<NULL>"},         {"Confirmada", "S", "<NULL>"},
        {"No Confirmada", "N", "<NULL>"}, {"Posible", "<NULL>", "S"},
        {"posible", "<NULL>", "<NULL>"},  {"CONFIRMADA", "<NULL>", "<NULL>"},
    };
    int numero = 1;
    for (const auto& c : casos) {
        if (c.estado) web.SetIni("Reservas", "EstadoReserva", c.estado);
        // numero runs from 2 to 7 and matches each save's provisional code. Each save books one
        // night, for example 12 to 13 June for numero 2. The one-digit append works because
        // numero+1 never exceeds 8.
        ++numero;
        Det d;  // one night each, one after another, so every save finds its room
        d.entrada = "2026-06-1" + std::to_string(numero);
        d.salida = "2026-06-1" + std::to_string(numero + 1);
        ASSERT_NE(Guardar(Cab().Texto(), "", Lista({d})), kError) << (c.estado ? c.estado : "-");
        const std::string h =
            " FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_=" + std::to_string(numero);
        EXPECT_EQ(Texto("SELECT CONFIRMADA" + h), c.confirmada) << (c.estado ? c.estado : "-");
        EXPECT_EQ(Texto("SELECT POSIBLE" + h), c.posible) << (c.estado ? c.estado : "-");
    }
}

TEST_F(GuardarReservaTest, FirstFreeCodesSkipCodesBelowOne) {
    // Codes 0 and -4 are ignored when looking for a free code; code 3 is taken, so the second
    // provisional save below must skip to 4.
    web.Exec(
        "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, ANULADA) VALUES (0, 'S');"
        "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, ANULADA) VALUES (-4, 'S');"
        "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, ANULADA) VALUES (3, 'S');"
        "INSERT INTO CLIENTE (CLIENTE_, DNI) VALUES (0, 'CERO');");
    ASSERT_EQ(Guardar(Cab().Texto(), Cli().Texto(), Lista({Det()})), "P202604200000002");
    // Customer code 0 does not count, so the new customer still takes 3.
    EXPECT_EQ(web.Scalar("SELECT CLIENTE_ FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_=2"), 3);
    ASSERT_EQ(Guardar(Cab().Texto(), "", Lista({Det()})), "P202604200000004");
}

TEST_F(GuardarReservaTest, ConcurrentSavesForTheLastRoomGiveOneLocator) {
    // The suite 301 is the only room of its type; sixteen engines want it at once.
    Det suite;
    suite.habitacion = "SUI";
    suite.entrada = "2026-06-01";
    suite.salida = "2026-06-04";
    const std::string cabecera = Cab().Texto(), detalles = Lista({suite});

    constexpr int kLlamadas = 16;
    // Each thread writes only its own slot, so the replies vector needs no lock.
    std::vector<std::string> respuestas(kLlamadas);
    std::vector<std::thread> hilos;
    for (int i = 0; i < kLlamadas; ++i) {
        hilos.emplace_back([&, i] {
            std::string sesion;
            // Each thread starts with an empty session string, so every call uses its own session.
            auto r = web.CallIn(sesion, "GuardarReserva", {cabecera, "", detalles});
            respuestas[i] = r.status == 200 ? r.Result(0).get<std::string>() : r.body;
        });
    }
    for (auto& h : hilos) h.join();

    const auto localizadores = std::count_if(respuestas.begin(), respuestas.end(),
                                             [](const std::string& r) { return r[0] == 'P'; });
    EXPECT_EQ(localizadores, 1);
    // The other fifteen calls all receive the plain save error, not a server error.
    EXPECT_EQ(std::count(respuestas.begin(), respuestas.end(), kError), kLlamadas - 1);
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM DETALLERESERVA_PROVISIONAL WHERE TIPOHAB_='SUI'"),
              1);
    // Two headers in total: the seeded provisional 1 and the single winner. The refused saves
    // leave no header behind.
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM RESERVA_PROVISIONAL"), 2);
}

// Without the "Página Web" row a save creates it, so a failed save shows whether
// anything at all was left behind.
class GuardarReservaFallidaTest : public GuardarReservaTest {
  protected:
    // Deleting the "Página Web" source before the service starts means every save must first
    // insert it.
    GuardarReservaFallidaTest()
        : GuardarReservaTest("DELETE FROM PROCEDENCIA WHERE DESCRIPCION='Página Web';") {}
};

TEST_F(GuardarReservaFallidaTest, CreatesTheBookingSourceWhenMissing) {
    ASSERT_EQ(Guardar(Cab().Texto(), "", Lista({Det()})), "P202604200000002");
    // The recreated source takes code 2, and the new header refers to it.
    EXPECT_EQ(web.Scalar("SELECT PROCEDENCIA_ FROM PROCEDENCIA WHERE DESCRIPCION='Página Web'"), 2);
    EXPECT_EQ(web.Scalar("SELECT PROCEDENCIA_ FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_=2"), 2);
}

TEST_F(GuardarReservaFallidaTest, RefusedSavesLeaveNoRow) {
    // Builds a two-line list whose second line has the change, so a failure after a good line must
    // undo that line too.
    auto lista = [](auto cambiar) {
        Det d;
        cambiar(d);
        return Lista({Det(), d});  // the first line is fine: it must be undone too
    };
    struct Caso {
        const char* nombre;
        std::string cabecera, detalles;
        const char* log;  // the line that tells why
    };
    Det larga;  // 600 nights: within MaxNochesConsulta alone
    // From 20 May 2026 to 10 Jan 2028 is 600 nights. Three such lines make 1800 room-nights, over
    // the 1462 limit named in that case's log line.
    larga.salida = "2028-01-10";
    Cab deposito_con_punto;
    deposito_con_punto.deposito = "50.00";
    const Caso casos[] = {
        {"empty header", "", Lista({Det()}),
         "No se ha podido guardar la reserva. Error: La reserva no tiene cabecera"},
        {"departure on the arrival day", Cab().Texto(), lista([](Det& d) { d.salida = d.entrada; }),
         "No se ha podido guardar la reserva. Error: La fecha de salida 20/05/2026 no es "
         "posterior a la de entrada 20/05/2026 en la habitación DOB"},
        {"departure before the arrival", Cab().Texto(),
         lista([](Det& d) { d.salida = "2026-05-18"; }),
         "No se ha podido guardar la reserva. Error: La fecha de salida 18/05/2026 no es "
         "posterior a la de entrada 20/05/2026 en la habitación DOB"},
        {"no free room", Cab().Texto(), lista([](Det& d) { d.habitacion = "XXX"; }),
         "No quedan habitaciones de tipo XXX entre las fechas 20/05/2026 y 23/05/2026"},
        {"arrival before today", Cab().Texto(), lista([](Det& d) { d.entrada = "2026-04-28"; }),
         "No quedan habitaciones de tipo DOB entre las fechas 28/04/2026 y 23/05/2026"},
        {"deposit written with a point", deposito_con_punto.Texto(), Lista({Det()}),
         "No se ha podido guardar la reserva. Error: '50.00' is not a valid floating point "
         "value"},
        {"amount of a line with a point", Cab().Texto(), lista([](Det& d) { d.precio = "300.00"; }),
         "No se ha podido guardar la reserva. Error: '300.00' is not a valid floating point "
         "value"},
        {"more rooms than one save books", Cab().Texto(), Lista(std::vector<Det>(257, Det())),
         "No se ha podido guardar la reserva. Error: Reserva demasiado grande: más de 256 "
         "habitaciones."},
        {"more room-nights than one save walks", Cab().Texto(),
         Lista(std::vector<Det>(3, larga)),
         "No se ha podido guardar la reserva. Error: Reserva demasiado grande: 1800 noches de "
         "habitación, más de 1462."},
        {"empty detail list", Cab().Texto(), "", nullptr},
        {"unclosed detail list", Cab().Texto(), Det().Grupo() + "[DOB--AD",
         "No se ha podido guardar la reserva. Error: Detalles de reserva incompletos: el último "
         "grupo no se cierra con ']'"},
    };
    // The row count is taken once; every refused case must leave it unchanged, including the
    // source row a save would create.
    const long long antes = test::Filas(web);
    for (const auto& c : casos) {
        EXPECT_EQ(Guardar(c.cabecera, Cli().Texto(), c.detalles), kError) << c.nombre;
        EXPECT_EQ(test::Filas(web), antes) << c.nombre;
        // The empty list logs no specific reason, so its case has no log line to check.
        if (c.log) {
            EXPECT_TRUE(EnLog(c.log)) << c.nombre;
        }
    }
    // No case may have reached the success message.
    EXPECT_FALSE(EnLog("Reserva guardada con éxito"));
}

// A NUL (%00) would cut the holder's name short wherever it is read; the save is refused
// before it runs, quoting the record with the NUL shown.
TEST_F(GuardarReservaFallidaTest, NulInARecordIsRefusedBeforeTheSaveRuns) {
    Cab cab;
    // The explicit length keeps the NUL and "Ruiz"; a plain literal would stop at the NUL.
    cab.titular = std::string("Ana\0Ruiz", 8);
    const long long antes = test::Filas(web);
    // The refusal is an HTTP 500 quoting the whole header record with the NUL shown as \0, rather
    // than the save's own error text.
    EXPECT_EQ(Guardar(cab.Texto(), Cli().Texto(), Lista({Det()})),
              R"(<status 500> {"error":"'Ana\\0Ruiz--600111222--2026-04-20--50,00--7--20,00--)"
              R"(Llegada tarde' is not a valid text value"})");
    EXPECT_EQ(test::Filas(web), antes);
}

// The hotel works with the fake channel manager (DOB is its room 501).
class GuardarReservaChannelTest : public GuardarReservaTest {
  protected:
    // Attached in the constructor, which runs before SetUp, so the service starts already tied to
    // the fake.
    GuardarReservaChannelTest() {
        web.UsarChannelManager(fake);
    }
    // Index of the first log message starting with the prefix, or npos, so tests can compare the
    // order of two messages.
    size_t Posicion(std::string_view prefijo) {
        const auto log = web.LogMessages();
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].rfind(prefijo, 0) == 0) return i;
        }
        return std::string::npos;
    }

    // Declaration order is construction order: the certificate is written into dir, and the fake
    // is built with that certificate.
    test::TempDir dir;
    test::TestCert cert = test::MakeTestCert(dir.path() / "cert");
    test::FakeChannelManager fake{cert};
};

TEST_F(GuardarReservaChannelTest, PushFollowsASavedReservationOnly) {
    Det sin_habitacion;
    sin_habitacion.habitacion = "XXX";
    // A refused save must produce no request at all to the channel manager.
    ASSERT_EQ(Guardar(Cab().Texto(), "", Lista({sin_habitacion})), kError);
    // Waits for pending pushes to finish, so an empty request list is not just a push still in
    // flight.
    web.EsperarEnvios();
    EXPECT_TRUE(fake.Requests().empty());

    // Availability starts at 9 for room 501 on 20 May; after the push it reads 3, so the push sets
    // the value rather than subtracting from it.
    fake.SetAvail(501, "20/05/2026", 9);
    ASSERT_EQ(Guardar(Cab().Texto(), "", Lista({Det()})), "P202604200000002");
    web.EsperarEnvios();
    const auto metodos = fake.Methods();
    EXPECT_NE(std::find(metodos.begin(), metodos.end(), "update_avail"), metodos.end());
    // 20 May: the four doubles less the new provisional line.
    EXPECT_EQ(fake.Avail(501, "20/05/2026"), 3);
    // Pushed once the reservation was committed.
    const size_t guardada = Posicion("Reserva guardada con éxito");
    // The push's trace lines start with "* "; the first one must come after the success message,
    // so pushing happens after the commit.
    const size_t traza = Posicion("* ");
    ASSERT_NE(traza, std::string::npos);
    EXPECT_LT(guardada, traza);
}

// A save whose push cannot be journalled (the journal made read-only under the running
// service) is refused and stores nothing: its push would not outlive a restart. Once the
// journal can be written, the save goes through and is pushed.
TEST_F(GuardarReservaChannelTest, ASaveWhosePushCannotBeJournalledIsRefusedAndStoresNothing) {
    auto inmutable =
        std::make_unique<test::FicheroInmutable>(web.data_folder() / "EnviosPendientes.txt");
    // Skipped where the file cannot be made immutable, since then the refusal cannot be produced.
    if (!inmutable->Fijado()) GTEST_SKIP() << "this file system cannot make a file immutable";
    fake.SetAvail(501, "20/05/2026", 9);
    const long long antes = test::Filas(web);
    EXPECT_EQ(Guardar(Cab().Texto(), "", Lista({Det()})), kError);
    // The refused save stores nothing, so the reservation and its push stay consistent.
    EXPECT_EQ(test::Filas(web), antes);
    // Destroying the helper makes the journal writable again before the second save.
    inmutable.reset();
    ASSERT_EQ(Guardar(Cab().Texto(), "", Lista({Det()})), "P202604200000002");
    web.EsperarEnvios();
    EXPECT_EQ(fake.Avail(501, "20/05/2026"), 3);
}

// Neither a channel manager answering garbage nor one that does not answer (status 500)
// has answered the push: each waits in the journal for another try, the outage logged
// once, and the locator is answered all the same.
TEST_F(GuardarReservaChannelTest, FailedPushIsLoggedAndTheLocatorStillAnswered) {
    // A token request answered with garbage: the save still returns its locator and the row is
    // committed.
    fake.Fail("acquire_token", test::FakeChannelManager::Failure::kGarbage);
    ASSERT_EQ(Guardar(Cab().Texto(), "", Lista({Det()})), "P202604200000002");
    EXPECT_EQ(web.Scalar("SELECT COUNT(*) FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_=2"), 1);
    web.EsperarEnvios();
    EXPECT_NE(Posicion("No se puede contactar con el channel manager: "), std::string::npos);
    // The garbage reply logs the contact failure only, not an availability-check error.
    EXPECT_EQ(Posicion("* Error al comprobar la disponibilidad del channel manager: "),
              std::string::npos);

    // Now the token request answers HTTP 500; this save also returns its locator.
    fake.Fail("acquire_token", test::FakeChannelManager::Failure::kHttpError);
    ASSERT_EQ(Guardar(Cab().Texto(), "", Lista({Det()})), "P202604200000003");
    web.EsperarEnvios();
    // Both pushes remain in the journal, identified by their codes 2 and 3, waiting for another
    // try.
    const std::string diario = test::LeerFichero(web.data_folder() / "EnviosPendientes.txt");
    EXPECT_NE(diario.find(" 2 "), std::string::npos) << diario;
    EXPECT_NE(diario.find(" 3 "), std::string::npos) << diario;
}

}  // namespace
}  // namespace vivi
