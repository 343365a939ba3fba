/*
 * Checks that every method in kMetodos refuses a span longer than [Reservas] MaxNochesConsulta,
 * for each period in kPeriodos. SetUp starts one staff server with the rate methods and the client
 * booking methods, then logs in once. The single test rewrites the limit before each period, so
 * the test expects the limit to be read at each call rather than at start. Llamar chooses the
 * calling path from Forma, and the expectations differ by path: a 500 carrying the refusal for
 * server errors, or a 200 carrying an error and an empty object for the staff app.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/metodos_tarifas.h"
#include "support/staff_fixture.h"
#include "webres/metodos_reservas_cliente.h"

namespace vivi::test {
namespace {

using http::Json;

// How a method fails: the server's error reply, or the staff app's `error` beside an
// empty object.
enum class Forma { kErrorServidor, kMobile };

// Every method that walks a client's span night by night, with the arguments of a call
// on the span [e, s).
struct Metodo {
    const char* nombre;
    Forma forma;
    // Builds the argument list from the Periodo's entrada and salida; all other values are passed
    // unchanged.
    std::vector<std::string> (*args)(const std::string& e, const std::string& s);
    // kMobile: the `error` it answers, "" for the refusal's own text; and the text the log
    // line starts with before that refusal ("" when the line is the text alone).
    const char* error_mobile = "";
    const char* log_mobile = "";
};

std::vector<std::string> Precio(const std::string& e, const std::string& s) {
    // Both price methods share this list. The arrival appears twice, as the third argument and as
    // the last.
    return {"DOB", "AD", e, s, "N", "N", "N", "N", "N", "N", "N", "0", "0", "2", "2", e};
}

// Four entries fail through the server error reply and two through the staff app's pair. Only the
// kMobile entries set the last two fields; the others keep their empty defaults.
const std::vector<Metodo> kMetodos = {
    {"CalcularPrecioBaseDetalle", Forma::kErrorServidor, &Precio},
    {"CalcularPrecioFinalDetalleJSON", Forma::kErrorServidor, &Precio},
    {"GetHabsLibresPreciosJSON", Forma::kErrorServidor,
     [](const std::string& e, const std::string& s) {
         return std::vector<std::string>{e, s, e, "true"};
     }},
    {"GetHabsLibresPreciosPorTipoJSON", Forma::kErrorServidor,
     [](const std::string& e, const std::string& s) {
         return std::vector<std::string>{"DOB", e, s, e, "false"};
     }},
    {"GetHabitacionesOcupadasJSON", Forma::kMobile,
     [](const std::string& e, const std::string& s) {
         return std::vector<std::string>{e, s};
     },
     "", "Vestora Mobile. Error obteniendo habitaciones ocupadas:\n"},
    {"GetDatosTarifaJSONMobile", Forma::kMobile,
     [](const std::string& e, const std::string& s) {
         return std::vector<std::string>{"2", e, s};
     },
     "Error obteniendo tarifas.", ""},
};

struct Periodo {
    const char* nombre;
    const char* limite;  // [Reservas] MaxNochesConsulta, "" for none
    const char* entrada;
    const char* salida;
    const char* rechazo;  // "" when the span is answered as usual
};

// The refusal prints the dates as dd/mm/yyyy without any time. With no limit, or a limit below
// one, 731 applies: 1 Jan 2026 to 3 Jan 2028 is 365 + 365 + 2 = 732 nights, one past it.
const std::vector<Periodo> kPeriodos = {
    {"at the limit", "3", "2026-06-10", "2026-06-13", ""},
    {"a day started past the limit counts", "3", "2026-06-10", "2026-06-13 12:00:00",
     "Periodo demasiado largo: 10/06/2026 - 13/06/2026, más de 3 noches."},
    {"one night past the limit", "3", "2026-06-10", "2026-06-14",
     "Periodo demasiado largo: 10/06/2026 - 14/06/2026, más de 3 noches."},
    {"two years by default", "", "2026-01-01", "2028-01-03",
     "Periodo demasiado largo: 01/01/2026 - 03/01/2028, más de 731 noches."},
    {"a thousand years", "", "1900-01-01", "2900-01-01",
     "Periodo demasiado largo: 01/01/1900 - 01/01/2900, más de 731 noches."},
    {"a limit below one takes the default", "0", "2026-01-01", "2028-01-03",
     "Periodo demasiado largo: 01/01/2026 - 03/01/2028, más de 731 noches."},
    {"departure before arrival has no nights", "3", "2026-06-14", "2026-06-10", ""},
};

class LimiteNochesTest : public testing::Test {
  protected:
    void SetUp() override {
        web_.Start([](http::MethodTable& t) {
            catalog::RegistrarMetodosTarifas(t);
            webres::RegistrarMetodosReservasCliente(t);
        });
        // A second result of 0 means login succeeded. A failed ASSERT in SetUp keeps the test body
        // from running without a session.
        ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    }

    WebReply Llamar(const Metodo& m, const Periodo& p) {
        const std::vector<std::string> args = m.args(p.entrada, p.salida);
        // The staff app path presets the error to "del cliente", so an empty error on success
        // shows the method cleared it.
        if (m.forma == Forma::kMobile) return web_.MobileConError(m.nombre, args, "del cliente");
        // The server-error path uses sesion_web_, which begins empty.
        return web_.CallIn(sesion_web_, m.nombre, args);
    }

    StaffFixture web_;
    std::string sesion_web_;
};

TEST_F(LimiteNochesTest, SpansBeyondTheLimitAreRefusedBeforeAnyNightIsRead) {
    for (const Periodo& p : kPeriodos) {
        // The server stays up across periods, so only the setting changes between them.
        web_.SetIni("Reservas", "MaxNochesConsulta", p.limite);
        for (const Metodo& m : kMetodos) {
            // All cases share one test, so each failure names its period and method.
            SCOPED_TRACE(std::string(p.nombre) + ", " + m.nombre);
            const WebReply r = Llamar(m, p);
            const std::string rechazo = p.rechazo;
            if (rechazo.empty()) {
                EXPECT_EQ(r.status, 200) << r.body;
                if (m.forma == Forma::kMobile) EXPECT_EQ(r.Result(0), "") << r.body;
                continue;
            }
            if (m.forma == Forma::kErrorServidor) {
                EXPECT_EQ(r.status, 500) << r.body;
                EXPECT_EQ(r.json, Json({{"error", rechazo}}));
                // The refusal must be the last log line, after the server's own prefix.
                EXPECT_EQ(web_.LogMessages().back(), "Error del servidor: " + rechazo);
                continue;
            }
            ASSERT_EQ(r.status, 200) << r.body;
            // For example, GetDatosTarifaJSONMobile answers and logs "Error obteniendo tarifas.",
            // while GetHabitacionesOcupadasJSON answers the refusal and logs its prefix followed
            // by the refusal.
            const std::string error = *m.error_mobile ? m.error_mobile : rechazo;
            EXPECT_EQ(r.Result(0), error);
            // The data slot holds an empty object rather than any partial answer.
            EXPECT_EQ(r.Result(1), Json::object());
            EXPECT_EQ(web_.LogMessages().back(),
                      std::string(m.log_mobile) + (*m.error_mobile ? error : rechazo));
        }
    }
}

}  // namespace
}  // namespace vivi::test
