/*
 * Tests two readers of booking details: one splits a list of bracketed groups into group texts,
 * and one reads a single group of 23 "--"-separated fields into a DetalleReserva, using the
 * decimal separator passed to it. Campos gives a complete valid group. Grupo joins fields into a
 * group text, and ConCampo swaps one field so each test can vary a single position. Bad input is
 * checked through EsperarError against the exact message text. The last test reads amounts from
 * several threads at once to show that the separator belongs to each call.
 */
#include "webres/records/detalles_reserva.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "registros_test.h"

namespace vivi::webres {
namespace {

// The separator for amounts written as "300,00", the form every amount in Campos uses.
constexpr catalog::FormatoNumeros kComa{','};

// One split case: the raw list text and the groups expected from it, in order.
struct CasoDivision {
    const char* lista;
    std::vector<std::string> grupos;
};

// Lets gtest name a failing case by its list text.
void PrintTo(const CasoDivision& c, std::ostream* os) { *os << "'" << c.lista << "'"; }

class Division : public ::testing::TestWithParam<CasoDivision> {};

TEST_P(Division, SplitsGroupsInOrder) {
    // The result is copied into a vector of strings so it can be compared with the expected list
    // whatever container the splitter returns.
    const auto grupos = DividirDetallesReserva(GetParam().lista);
    EXPECT_EQ(std::vector<std::string>(grupos.begin(), grupos.end()), GetParam().grupos);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Division,
    ::testing::Values(CasoDivision{"", {}}, CasoDivision{"[A]", {"A"}},
                      CasoDivision{"[g1][g2]", {"g1", "g2"}},
                      // The first character of a group is skipped whatever it is.
                      CasoDivision{"[g1]x[g2]", {"g1", "[g2"}}, CasoDivision{"[a]]", {"a", ""}},
                      CasoDivision{"[]", {""}}, CasoDivision{"Ñab]", {"ab"}}));

// In "[g1]x" the x starts a second group that never meets a ']', so it counts as unclosed, just
// like a bare "g1".
TEST(Division, RefusesAListWhoseLastGroupIsNotClosed) {
    for (const char* lista : {"[g1][g2", "[g1", "g1", "[g1]x"}) {
        EsperarError([&] { DividirDetallesReserva(lista); },
                     "Detalles de reserva incompletos: el último grupo no se cierra con ']'");
    }
}

// Twenty-three fields of one booked room, as the booking engine sends them.
std::vector<std::string> Campos() {
    // Positions as the tests read them: 1 room or type, 2 board, 3-4 ISO dates, 5-11 S/N flags,
    // 12-15 integers, 16-23 comma amounts.
    return {"DOB",   "AD", "2024-03-15", "2024-03-18", "S",    "N",    "N",    "S",
            "N",     "N",  "S",          "2",          "3",    "1",    "2",    "300,00",
            "30,00", "0",  "15",         "22,5",       "0,00", "0,00", "90,00"};
}

// Puts "--" only between fields, so {"a","b"} gives "a--b" with no leading or trailing separator.
std::string Grupo(const std::vector<std::string>& campos) {
    std::string texto;
    for (const auto& c : campos) texto += (texto.empty() ? "" : "--") + c;
    return texto;
}

// The field number is 1-based: ConCampo(16, "") empties the price, which is element 15.
std::string ConCampo(int numero, const std::string& valor) {
    auto campos = Campos();
    campos[numero - 1] = valor;
    return Grupo(campos);
}

TEST(DetalleReserva, ReadsEveryField) {
    const DetalleReserva d = LeerDetalleReserva(Grupo(Campos()), kComa);
    EXPECT_EQ(d.habitacion_o_tipo, "DOB");
    EXPECT_EQ(d.regimen, "AD");
    EXPECT_EQ(d.fecha_in, EncodeDate(2024, 3, 15));
    EXPECT_EQ(d.fecha_out, EncodeDate(2024, 3, 18));
    EXPECT_EQ(std::vector<std::string>({d.supletorio, d.uso_individual, d.cuna, d.mascota,
                                        d.tercer_huesped, d.cuarto_huesped, d.nino}),
              std::vector<std::string>({"S", "N", "N", "S", "N", "N", "S"}));
    EXPECT_EQ(d.cant_sup_nino, 2);
    EXPECT_EQ(d.comensales, 3);
    EXPECT_EQ(d.num_ninos, 1);
    EXPECT_EQ(d.num_adultos, 2);
    EXPECT_EQ(std::vector<double>({d.precio, d.pr_supletorio, d.pr_usoind, d.pr_cuna, d.pr_mascota,
                                   d.pr_3h, d.pr_4h, d.pr_nino}),
              std::vector<double>({300, 30, 0, 15, 22.5, 0, 0, 90}));
}

TEST(DetalleReserva, GroupWithoutSeparatorReadsAsEmpty) {
    // A group with no "--" yields no fields: texts stay empty, dates and numbers are zero, and
    // flags default to "N".
    const DetalleReserva d = LeerDetalleReserva("A", kComa);
    EXPECT_EQ(d.habitacion_o_tipo, "");
    EXPECT_EQ(d.fecha_in, 0);
    EXPECT_EQ(d.fecha_out, 0);
    EXPECT_EQ(d.supletorio, "N");
    EXPECT_EQ(d.num_adultos, 0);
    EXPECT_EQ(d.precio, 0);
    EXPECT_EQ(d.pr_nino, 0);
}

TEST(DetalleReserva, FlagsKeepTheirFirstCharacterAndEmptyIsNo) {
    // Only the first character is kept, and "Ño" keeps the whole "Ñ", not a single byte of it.
    EXPECT_EQ(LeerDetalleReserva(ConCampo(5, "Si"), kComa).supletorio, "S");
    EXPECT_EQ(LeerDetalleReserva(ConCampo(6, "Ño"), kComa).uso_individual, "Ñ");
    EXPECT_EQ(LeerDetalleReserva(ConCampo(7, ""), kComa).cuna, "N");
    // A group that ends before its flags.
    const DetalleReserva corto = LeerDetalleReserva("DOB--AD--2024-03-15--2024-03-18--", kComa);
    EXPECT_EQ(corto.supletorio, "N");
    EXPECT_EQ(corto.nino, "N");
}

// An empty integer or amount reads as 0. A date in the wrong shape also reads as 0, while a
// well-shaped but impossible date fails (see the cases below).
TEST(DetalleReserva, EmptyNumbersAreZeroAndTheLastAmountIsUncut) {
    const DetalleReserva d = LeerDetalleReserva(ConCampo(16, ""), kComa);
    EXPECT_EQ(d.precio, 0);
    EXPECT_EQ(LeerDetalleReserva(ConCampo(13, ""), kComa).comensales, 0);
    EXPECT_EQ(LeerDetalleReserva(ConCampo(23, "12,5"), kComa).pr_nino, 12.5);
    EXPECT_EQ(LeerDetalleReserva(ConCampo(23, ""), kComa).pr_nino, 0);
    EXPECT_EQ(LeerDetalleReserva(ConCampo(3, "2024-3-15"), kComa).fecha_in, 0);
}

struct CasoError {
    int campo;
    const char* valor;
    const char* mensaje;
};

void PrintTo(const CasoError& c, std::ostream* os) {
    *os << "field " << c.campo << " '" << c.valor << "'";
}

class DetalleMalo : public ::testing::TestWithParam<CasoError> {};

// Each case changes one field of a valid group and expects the read to fail with the conversion's
// own message.
TEST_P(DetalleMalo, FailsWithTheConversionMessage) {
    const auto& c = GetParam();
    EsperarError([&] { LeerDetalleReserva(ConCampo(c.campo, c.valor), kComa); }, c.mensaje);
}

// The "18/03/2024" message quotes '18/0', its first four characters, and amounts with '.' fail
// because kComa expects ','.
INSTANTIATE_TEST_SUITE_P(
    Casos, DetalleMalo,
    ::testing::Values(CasoError{3, "2024-02-30", "Invalid argument to date encode"},
                      CasoError{4, "18/03/2024", "'18/0' is not a valid integer value"},
                      CasoError{12, "dos", "'dos' is not a valid integer value"},
                      CasoError{15, "2,0", "'2,0' is not a valid integer value"},
                      CasoError{16, "300.00", "'300.00' is not a valid floating point value"},
                      CasoError{22, "x", "'x' is not a valid floating point value"},
                      // The last field is not cut: a separator after it is part of it.
                      CasoError{23, "12,5--", "'12,5--' is not a valid floating point value"}));

// Amounts are read with the separator each call gives, never one another call set.
TEST(DetalleReserva, ConcurrentReadersKeepTheirOwnSeparator) {
    // Four threads alternate between ',' and '.', each with a price written in its own separator.
    std::vector<std::thread> hilos;
    // Each thread counts its wrong reads in its own slot, so the threads never write the same
    // element.
    std::vector<int> fallos(4, 0);
    for (int h = 0; h < 4; ++h) {
        hilos.emplace_back([h, &fallos] {
            const bool coma = h % 2 == 0;
            auto campos = Campos();
            // Fields 17-23 are emptied so that only the price depends on the separator; the other
            // amounts then read as 0 either way.
            for (int n = 17; n <= 23; ++n) campos[n - 1] = "";
            campos[15] = coma ? "12,5" : "12.5";
            const std::string grupo = Grupo(campos);
            for (int i = 0; i < 500; ++i) {
                // Any read that yields something other than 12.5 means another thread's separator
                // leaked into this call.
                if (LeerDetalleReserva(grupo, {coma ? ',' : '.'}).precio != 12.5) ++fallos[h];
            }
        });
    }
    for (auto& t : hilos) t.join();
    EXPECT_EQ(fallos, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace vivi::webres
