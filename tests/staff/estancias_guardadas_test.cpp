#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "staff/reservas/reserva_mobile_util.h"
#include "webres/guardar/guardar_reserva.h"
#include "webres/guardar/reservas_web.h"
#include "webres/metodos_reservas.h"
#include "webres/metodos_reservas_cliente.h"

namespace vivi::test {
namespace {

using http::Json;

// Every path that writes a reservation's stay: the booking engine's save and modification,
// the staff app's save and update. A stay of no night, or of more nights than the push to
// the channel manager may walk, or on a room the hotel does not have, is refused in the
// path's own failure form before anything is written. A room code with trailing blanks is
// the room to the database, so it is to the paths too: the same room twice on one night is
// refused, a room the reservation holds is kept, and a line carries the room table's code.

struct Linea {
    const char* entrada;
    const char* salida;
    const char* habitacion = nullptr;  // nullptr: the path's own room or room type
};

struct Caso {
    const char* nombre;
    const char* limite;  // [Reservas] MaxNochesConsulta, "" for the default
    // The header's stay, as the staff app sends it; the booking engine sends none, and its
    // header spans its lines.
    const char* entrada;
    const char* salida;
    std::vector<Linea> lineas;
    const char* motivo;        // why the stay is refused, "" when it is saved
    // Only the staff app sends a header of its own and names rooms; the booking engine's
    // lines name room types (a firm modification's room: see its own tests).
    bool solo_mobile = false;
    // The one path the case is for, when the others would answer otherwise (nullptr: all).
    const char* solo = nullptr;
    // Run on the hotel database before the call (nullptr: nothing).
    const char* preparar = nullptr;
    // The room lines of the reservation the path wrote, one "ROOM|" a line, byte for byte
    // (nullptr: not looked at).
    const char* lineas_guardadas = nullptr;
};

const std::vector<Caso> kCasos = {
    {"a stay of the limit is saved", "3", "2026-06-10", "2026-06-13",
     {{"2026-06-10", "2026-06-13"}}, ""},
    {"a line one night past the limit", "3", "2026-06-10", "2026-06-13",
     {{"2026-06-10", "2026-06-13"}, {"2026-06-10", "2026-06-14"}},
     "Periodo demasiado largo: 10/06/2026 - 14/06/2026, más de 3 noches."},
    {"a line to the last day a date can name", "", "2026-06-10", "2026-06-12",
     {{"2026-06-10", "9999-12-31"}},
     "Periodo demasiado largo: 10/06/2026 - 31/12/9999, más de 731 noches."},
    {"lines within the limit whose stay is beyond it", "3", "2026-06-10", "2026-06-14",
     {{"2026-06-10", "2026-06-12"}, {"2026-06-12", "2026-06-14"}},
     "Periodo demasiado largo: 10/06/2026 - 14/06/2026, más de 3 noches."},
    {"a header leaving before it arrives", "", "2026-06-14", "2026-06-10",
     {{"2026-06-10", "2026-06-12"}},
     "La fecha de salida 10/06/2026 no es posterior a la de entrada 14/06/2026 en la reserva",
     true},
    {"a header leaving on its arrival day", "", "2026-06-10", "2026-06-10",
     {{"2026-06-10", "2026-06-12"}},
     "La fecha de salida 10/06/2026 no es posterior a la de entrada 10/06/2026 en la reserva",
     true},
    {"a header of centuries around a line of two nights", "", "1900-01-01", "9999-12-31",
     {{"2026-06-10", "2026-06-12"}},
     "Periodo demasiado largo: 01/01/1900 - 31/12/9999, más de 731 noches.", true},
    {"a room the hotel does not have", "", "2026-06-10", "2026-06-12",
     {{"2026-06-10", "2026-06-12", "999"}}, "la habitación 999 no existe.", true},
    {"a room named twice on the same nights, once with a trailing blank", "", "2026-07-01",
     "2026-07-03", {{"2026-07-01", "2026-07-03", "103"}, {"2026-07-01", "2026-07-03", "103 "}},
     "alguna habitación no está disponible en estos momentos.", true, "GuardarReservaMobile"},
    {"a room with a trailing blank", "", "2026-07-05", "2026-07-07",
     {{"2026-07-05", "2026-07-07", "103 "}}, "", true, "GuardarReservaMobile", nullptr,
     "103|\n"},
    {"the reservation's room listed with a trailing blank", "", "2026-07-01", "2026-07-03",
     {{"2026-07-01", "2026-07-03", "101 "}}, "", true, "ActualizarReserva", nullptr, "101|\n"},
    {"the reservation's room, stored with a trailing blank, listed without", "", "2026-07-01",
     "2026-07-03", {{"2026-07-01", "2026-07-03", "101"}}, "", true, "ActualizarReserva",
     "DELETE FROM DETALLERESERVA_VESTORA WHERE RESERVA_ = 1;"
     "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, REGIMEN_, FECHAIN, FECHAOUT, "
     "NDIAS, FACTURADA, HAB_OCUPADA) "
     "VALUES (1, '101 ', 'AD', '2026-07-01', '2026-07-03', 2, 'N', 'R');",
     "101|\n"},
};

// What a path answered: whether it saved, and the text its client reads.
struct Respuesta {
    bool guardada = false;
    std::string texto;
};

class EstanciasGuardadasTest : public testing::Test {
  public:  // the paths, for the table below
    EstanciasGuardadasTest() { HoyUnoDeMayo(); }
    ~EstanciasGuardadasTest() override { clock::SetNowForTesting(std::nullopt); }
    void SetUp() override {
        web.Start([](http::MethodTable& t) {
            webres::RegistrarMetodosReservas(t);
            webres::RegistrarMetodosReservasCliente(t);
        });
        ASSERT_EQ(web.Login("recepcion", "Recepción1").Result(1), 0);
    }

    // A new provisional reservation of a room type.
    Respuesta GuardarReserva(const Caso& c, const char* tipo) {
        const WebReply r = web.CallIn(sesion_web, "GuardarReserva",
                                      {Cab().Texto(), Cli().Texto(), Detalles(c, tipo)});
        const std::string texto = r.Result(0).get<std::string>();
        return {texto != webres::kErrorGuardarReserva, texto};
    }
    // Provisional reservation 1 rewritten.
    Respuesta ModificarReserva(const Caso& c, const char* tipo) {
        const Cab cab;
        const std::string cabecera =
            Unir({cab.titular, cab.telefono, cab.fecha, cab.deposito, cab.plazo, cab.importe});
        const WebReply r = web.CallIn(sesion_web, "ModificarReserva",
                                      {"1", "LOC", "SINH", cabecera, Detalles(c, tipo)});
        if (r.status != 200) return {false, r.json.value("error", r.body)};
        return {true, r.Result(0).get<std::string>()};
    }
    Respuesta GuardarReservaMobile(const Caso& c, const char* habitacion) {
        return Mobile(web.MobileConError("GuardarReservaMobile", {Registro(c, habitacion).dump()}));
    }
    // Firm reservation 1, which holds 101 on 10-12 May, rewritten.
    Respuesta ActualizarReserva(const Caso& c, const char* habitacion) {
        Json datos = Registro(c, habitacion);
        datos["RESERVA_"] = "1";
        return Mobile(web.MobileConError("ActualizarReserva", {datos.dump()}));
    }

  protected:
    static std::string Detalles(const Caso& c, const char* tipo) {
        std::vector<Det> detalles;
        for (const Linea& l : c.lineas) {
            Det d;
            d.habitacion = l.habitacion ? l.habitacion : tipo;
            d.entrada = l.entrada;
            d.salida = l.salida;
            detalles.push_back(d);
        }
        return Lista(detalles);
    }
    static Json Registro(const Caso& c, const char* habitacion) {
        Json datos = ReservaMobile(c.entrada, c.salida);
        datos["HABITACIONES"] = Json::array();
        for (const Linea& l : c.lineas) {
            datos["HABITACIONES"].push_back(
                HabitacionMobile(l.habitacion ? l.habitacion : habitacion, l.entrada, l.salida));
        }
        return datos;
    }
    static Respuesta Mobile(const WebReply& r) {
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status != 200) return {false, r.body};
        return {r.Result(1).get<bool>(), r.Result(0).get<std::string>()};
    }

    // Every row a save or an update may write.
    std::string Instantanea() const {
        return web.Rows({"SELECT * FROM RESERVA_PROVISIONAL",
                         "SELECT * FROM DETALLERESERVA_PROVISIONAL",
                         "SELECT * FROM RESERVA_VESTORA", "SELECT * FROM DETALLERESERVA_VESTORA",
                         "SELECT * FROM DEPOSITO", "SELECT * FROM PD_DETALLE_RES",
                         "SELECT * FROM CLIENTE", "SELECT * FROM PROCEDENCIA"});
    }

    StaffFixture web;
    std::string sesion_web;
};

struct Camino {
    const char* metodo;
    // What a line names when the case names nothing: each path its own, so that a stay
    // saved by one leaves the others theirs free.
    const char* habitacion;
    bool web;  // the booking engine's: no header of its own
    Respuesta (EstanciasGuardadasTest::*llamar)(const Caso&, const char*);
    // The refusal's text for the client, and its log line.
    std::string (*respuesta)(const std::string& motivo);
    std::string (*log)(const std::string& motivo);
    // The room codes of the reservation it wrote.
    const char* lineas = nullptr;
};

const Camino kCaminos[] = {
    {"GuardarReserva", "DOB", true, &EstanciasGuardadasTest::GuardarReserva,
     [](const std::string&) { return std::string(webres::kErrorGuardarReserva); },
     [](const std::string& m) { return "No se ha podido guardar la reserva. Error: " + m; }},
    {"ModificarReserva", "DOB", true, &EstanciasGuardadasTest::ModificarReserva,
     [](const std::string& m) { return m; },  // the error reply
     [](const std::string& m) { return "Error del servidor: " + m; }},
    {"GuardarReservaMobile", "102", false, &EstanciasGuardadasTest::GuardarReservaMobile,
     [](const std::string& m) { return "Error guardando reserva: " + m; },
     [](const std::string& m) { return "Error guardando reserva: " + m; },
     "SELECT HABITACION_ FROM DETALLERESERVA_VESTORA WHERE RESERVA_ = "
     "(SELECT MAX(RESERVA_) FROM RESERVA_VESTORA) ORDER BY HABITACION_"},
    {"ActualizarReserva", "101", false, &EstanciasGuardadasTest::ActualizarReserva,
     [](const std::string& m) { return "Error actualizando la reserva en Vestora: " + m; },
     [](const std::string& m) { return "Error actualizando la reserva en Vestora: " + m; },
     "SELECT HABITACION_ FROM DETALLERESERVA_VESTORA WHERE RESERVA_ = 1 ORDER BY HABITACION_"},
};

TEST_F(EstanciasGuardadasTest, StaysNoReservationMayHoldAreRefusedBeforeAnyWrite) {
    for (const Caso& c : kCasos) {
        web.SetIni("Reservas", "MaxNochesConsulta", c.limite);
        for (const Camino& camino : kCaminos) {
            if (c.solo_mobile && camino.web) continue;
            if (c.solo && std::string(c.solo) != camino.metodo) continue;
            SCOPED_TRACE(std::string(c.nombre) + ", " + camino.metodo);
            if (c.preparar) web.Exec(c.preparar);
            const std::string antes = Instantanea();
            const Respuesta r = (this->*camino.llamar)(c, camino.habitacion);
            const std::string motivo = c.motivo;
            if (motivo.empty()) {
                EXPECT_TRUE(r.guardada) << r.texto;
                if (c.lineas_guardadas) EXPECT_EQ(web.Rows({camino.lineas}), c.lineas_guardadas);
                continue;
            }
            EXPECT_FALSE(r.guardada);
            EXPECT_EQ(r.texto, camino.respuesta(motivo));
            EXPECT_EQ(web.LogMessages().back(), camino.log(motivo));
            EXPECT_EQ(Instantanea(), antes);
        }
    }
}

// The staff app's save and update book at most 256 room lines and twice MaxNochesConsulta
// room-nights, as the booking engine's saves do (its own tests): a larger record is refused
// in the method's own failure form before it waits for the booking lock, and writes nothing.
// The records go in a request's body, as the app sends a long one.
struct CasoTamano {
    const char* nombre;
    int lineas;
    int noches;          // of each line; five rooms in turn, each taking the nights after
    const char* motivo;  // "" when it is saved
};

const CasoTamano kTamanos[] = {
    {"256 lines of one night", 256, 1, ""},
    {"257 lines of one night", 257, 1, "Reserva demasiado grande: más de 256 habitaciones."},
    {"300 lines of one night", 300, 1, "Reserva demasiado grande: más de 256 habitaciones."},
    {"5 rooms of 700 nights", 5, 700,
     "Reserva demasiado grande: 2100 noches de habitación, más de 1462."},
    {"a stay over MaxNochesConsulta", 1, 732,
     "Periodo demasiado largo: 01/01/2027 - 02/01/2029, más de 731 noches."},
};

Json RegistroGrande(const CasoTamano& c) {
    const char* salas[] = {"102", "104", "201", "202", "301"};
    const TDateTime inicio = EncodeDate(2027, 1, 1);
    TDateTime fin = inicio;
    Json habitaciones = Json::array();
    for (int i = 0; i < c.lineas; ++i) {
        const TDateTime entrada = inicio + (i / 5) * c.noches;
        fin = std::max(fin, entrada + c.noches);
        habitaciones.push_back(
            HabitacionMobile(salas[i % 5], DateToIso(entrada), DateToIso(entrada + c.noches)));
    }
    Json datos = ReservaMobile(DateToIso(inicio), DateToIso(fin));
    datos["HABITACIONES"] = std::move(habitaciones);
    return datos;
}

TEST_F(EstanciasGuardadasTest, StaffSavesBeyondTheSizeOfOneSaveAreRefusedBeforeAnyWrite) {
    for (const CasoTamano& c : kTamanos) {
        for (const Camino& camino : kCaminos) {
            if (camino.web) continue;
            SCOPED_TRACE(std::string(c.nombre) + ", " + camino.metodo);
            Json datos = RegistroGrande(c);
            if (std::string(camino.metodo) == "ActualizarReserva") datos["RESERVA_"] = "1";
            const std::string antes = Instantanea();
            const Respuesta r =
                Mobile(web.CallEnCuerpo(camino.metodo, Json::array({datos, ""}), "VSMB"));
            const std::string motivo = c.motivo;
            if (motivo.empty()) {
                EXPECT_TRUE(r.guardada) << r.texto;
                EXPECT_NE(Instantanea(), antes);
                // The next path books the same nights.
                web.Exec("DELETE FROM DETALLERESERVA_VESTORA WHERE FECHAIN >= '2027-01-01';");
                continue;
            }
            EXPECT_FALSE(r.guardada);
            EXPECT_EQ(r.texto, camino.respuesta(motivo));
            EXPECT_EQ(web.LogMessages().back(), camino.log(motivo));
            EXPECT_EQ(Instantanea(), antes);
        }
    }
}

}  // namespace
}  // namespace vivi::test
