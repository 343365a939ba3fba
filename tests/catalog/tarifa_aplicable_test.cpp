/*
 * Checks TarifaAplicable, which decides whether a rate's terms allow a given night of a stay.
 * Every case starts from a default TarifaActual with only Activa set and one fixed stay. Its
 * preparar lambda then changes one rule or value, and the result for the chosen night is compared.
 * A default rate accepts the stay, so each case shows a single restriction rejecting or allowing
 * it on its own.
 */
#include <gtest/gtest.h>

#include <functional>

#include "catalog/tarifas/tarifa_actual.h"

namespace vivi::catalog {
namespace {

// March 2030: Friday the 8th, Saturday the 9th, Sunday the 10th, Monday the 11th.
TDateTime Dia(int dia, int hora = 0) { return EncodeDate(2030, 3, dia) + EncodeTime(hora, 0, 0); }

struct Caso {
    const char* caso;
    // Changes the fresh rate and stay for one case; leaving both alone tests the defaults.
    std::function<void(TarifaActual&, EstanciaTarifa&)> preparar;
    TDateTime noche;
    bool aplicable;
};

TEST(TarifaAplicable, EveryRestrictionInTurn) {
    // Nights use Dia(9), the Saturday, unless a case needs another day. A weekend rate listing
    // "SA" and "DO" rejects Friday the 8th and accepts the 9th and 10th.
    const Caso casos[] = {
        {"no terms at all", [](TarifaActual&, EstanciaTarifa&) {}, Dia(9), true},
        {"inactive", [](TarifaActual& t, EstanciaTarifa&) { t.Activa = false; }, Dia(9), false},
        {"before validity", [](TarifaActual& t, EstanciaTarifa&) { t.FechaIni = Dia(10); }, Dia(9),
         false},
        {"first valid day", [](TarifaActual& t, EstanciaTarifa&) { t.FechaIni = Dia(9); }, Dia(9),
         true},
        // The night starts in the afternoon of the last valid day: already past it.
        {"last valid day with a time",
         [](TarifaActual& t, EstanciaTarifa&) { t.FechaFin = Dia(9); }, Dia(9, 14), false},
        {"last valid day at midnight",
         [](TarifaActual& t, EstanciaTarifa&) { t.FechaFin = Dia(9); }, Dia(9), true},
        {"weekend rate on friday",
         [](TarifaActual& t, EstanciaTarifa&) {
             t.ListaDiasSemana = {"SA", "DO"};
         },
         Dia(8), false},
        {"weekend rate on saturday",
         [](TarifaActual& t, EstanciaTarifa&) {
             t.ListaDiasSemana = {"SA", "DO"};
         },
         Dia(9), true},
        {"weekend rate on sunday",
         [](TarifaActual& t, EstanciaTarifa&) {
             t.ListaDiasSemana = {"SA", "DO"};
         },
         Dia(10), true},
        // Six days and some hours of advance are six whole days.
        {"advance short by hours",
         [](TarifaActual& t, EstanciaTarifa& e) {
             t.DiasAntelacion = 7;
             // Advance is counted back from the stay's arrival e.fIn, the 8th, not from the night
             // being checked.
             e.FechaReserva = e.fIn - 6.8;
         },
         Dia(9), false},
        {"advance enough",
         [](TarifaActual& t, EstanciaTarifa& e) {
             // Exactly seven days meets DiasAntelacion of 7, so the limit includes its own value.
             t.DiasAntelacion = 7;
             e.FechaReserva = e.fIn - 7;
         },
         Dia(9), true},
        {"too few nights", [](TarifaActual& t, EstanciaTarifa&) { t.MinNoches = 3; }, Dia(9),
         false},
        {"too many nights", [](TarifaActual& t, EstanciaTarifa&) { t.MaxNoches = 1; }, Dia(9),
         false},
        {"negative limit", [](TarifaActual& t, EstanciaTarifa&) { t.MinNoches = -5; }, Dia(9),
         true},
        {"room type in other case",
         [](TarifaActual& t, EstanciaTarifa& e) {
             // Room types are compared with case, so "dob" does not match the listed "DOB".
             t.ListaTiposHab = {"DOB"};
             e.TipoHab = "dob";
         },
         Dia(9), false},
        {"room type listed",
         [](TarifaActual& t, EstanciaTarifa&) {
             // With several types listed, the stay's "DOB" passes because one of them matches.
             t.ListaTiposHab = {"IND", "DOB"};
         },
         Dia(9), true},
        {"board not listed", [](TarifaActual& t, EstanciaTarifa&) { t.ListaRegimenes = {"MP"}; },
         Dia(9), false},
        {"too few children", [](TarifaActual& t, EstanciaTarifa&) { t.MinNinos = 1; }, Dia(9),
         false},
        {"too many children",
         [](TarifaActual& t, EstanciaTarifa& e) {
             // Two children exceed the maximum of one; the stay's default of no children is what
             // makes "too few children" fail.
             t.MaxNinos = 1;
             e.NumNinos = 2;
         },
         Dia(9), false},
        {"too few adults", [](TarifaActual& t, EstanciaTarifa&) { t.MinAdultos = 3; }, Dia(9),
         false},
        {"too many adults", [](TarifaActual& t, EstanciaTarifa&) { t.MaxAdultos = 1; }, Dia(9),
         false},
    };
    for (const auto& c : casos) {
        // A new rate and stay for every case, so no change leaks into the next; default zero
        // limits and empty lists restrict nothing, as the first case shows.
        TarifaActual t;
        t.Activa = true;
        // Values in declaration order. The cases name TipoHab "DOB", arrival fIn on the 8th,
        // NumNinos 0 and FechaReserva on the 1st. MinNoches 3 and MaxNoches 1 both reject this
        // stay, while MinNoches -5 does not.
        EstanciaTarifa e{"DOB", "AD", Dia(8), Dia(10), 0, 2, Dia(1)};
        c.preparar(t, e);
        EXPECT_EQ(TarifaAplicable(t, c.noche, e), c.aplicable) << c.caso;
    }
}

}  // namespace
}  // namespace vivi::catalog
