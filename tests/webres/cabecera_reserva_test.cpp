/*
 * Tests LeerCabeceraReserva and LeerCabeceraModificacion. They split a booking header on "--" into
 * holder, phone, date, deposit, cancellation notice, fee and remarks, and convert amounts with the
 * given decimal separator. Parameterised suites list good headers with their expected fields, and
 * bad ones with the exact conversion message that EsperarError checks.
 */
#include "webres/records/cabecera_reserva.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "registros_test.h"

namespace vivi::webres {
namespace {

// Amounts use the comma as decimal separator, as in "50,00".
constexpr catalog::FormatoNumeros kComa{','};

struct CasoCabecera {
    const char* texto;
    const char* titular;
    const char* telefono;
    int anio, mes, dia;
    double deposito;
    int plazo;
    double importe;
    const char* observaciones;
};

// Lets gtest show a failing case by its input text.
void PrintTo(const CasoCabecera& c, std::ostream* os) { *os << "'" << c.texto << "'"; }

class CabeceraBuena : public ::testing::TestWithParam<CasoCabecera> {};

TEST_P(CabeceraBuena, ReadsEveryField) {
    const auto& c = GetParam();
    const CabeceraReserva r = LeerCabeceraReserva(c.texto, kComa);
    EXPECT_EQ(r.titular, c.titular);
    EXPECT_EQ(r.telefono, c.telefono);
    EXPECT_EQ(r.fecha_reserva, EncodeDate(c.anio, c.mes, c.dia));
    EXPECT_DOUBLE_EQ(r.deposito, c.deposito);
    EXPECT_EQ(r.plazo_anulacion, c.plazo);
    EXPECT_DOUBLE_EQ(r.importe_anulacion, c.importe);
    EXPECT_EQ(r.observaciones, c.observaciones);
}

// The remarks take the rest of the text, "--" included. An empty notice reads as 0, nothing after
// the notice gives fee 0 and empty remarks, and amounts without decimals are accepted.
INSTANTIATE_TEST_SUITE_P(
    Casos, CabeceraBuena,
    ::testing::Values(
        CasoCabecera{"Holder--Phone--2024-03-15--50,00--7--20,00--Late arrival", "Holder", "Phone",
                     2024, 3, 15, 50, 7, 20, "Late arrival"},
        // The remarks are not cut.
        CasoCabecera{"H--P--2024-03-15--50,00--7--20,00--a--b", "H", "P", 2024, 3, 15, 50, 7, 20,
                     "a--b"},
        CasoCabecera{"H--P--2024-03-15--50,00----20,00--R", "H", "P", 2024, 3, 15, 50, 0, 20, "R"},
        // Ends after the notice and its separator: no fee, no remarks.
        CasoCabecera{"H--P--2024-03-15--50,00--7--", "H", "P", 2024, 3, 15, 50, 7, 0, ""},
        // The date is the first ten characters, whatever the field holds after them.
        CasoCabecera{"--Ñ--2024-03-15 10:00--0,5--0--1,25--", "", "Ñ", 2024, 3, 15, 0.5, 0, 1.25,
                     ""},
        CasoCabecera{"H--P--2024/03/15--50--7--20--", "H", "P", 2024, 3, 15, 50, 7, 20, ""}));

struct CasoError {
    const char* texto;
    catalog::FormatoNumeros formato;
    const char* mensaje;
};

void PrintTo(const CasoError& c, std::ostream* os) {
    *os << "'" << c.texto << "' with '" << c.formato.decimal << "'";
}

class CabeceraMala : public ::testing::TestWithParam<CasoError> {};

TEST_P(CabeceraMala, FailsWithTheConversionMessage) {
    const auto& c = GetParam();
    EsperarError([&] { LeerCabeceraReserva(c.texto, c.formato); }, c.mensaje);
}

// "2024-3-15" fails because the month is taken from fixed positions, which gives "3-". February 30
// fails the date encoding, and the dot is rejected under the comma format and vice versa.
INSTANTIATE_TEST_SUITE_P(
    Casos, CabeceraMala,
    ::testing::Values(
        // The fee is read because text remains after it, and the empty text is no number.
        CasoError{"H--P--2024-03-15--50,00--7----Late", kComa,
                  "'' is not a valid floating point value"},
        CasoError{"H--P--2024-3-15--50,00--7--20,00--", kComa, "'3-' is not a valid integer value"},
        CasoError{"H--P--2024-02-30--50,00--7--20,00--", kComa, "Invalid argument to date encode"},
        CasoError{"H--P--2024-03-15--50.00--7--20,00--", kComa,
                  "'50.00' is not a valid floating point value"},
        CasoError{"H--P--2024-03-15--50,00--7--20,00--",
                  {'.'},
                  "'50,00' is not a valid floating point value"},
        CasoError{"H--P--2024-03-15----7--20,00--", kComa,
                  "'' is not a valid floating point value"},
        CasoError{"H--P--2024-03-15--50,00--siete--", kComa,
                  "'siete' is not a valid integer value"},
        CasoError{"H--P--2024-03-15--50,00--7--20.5--", kComa,
                  "'20.5' is not a valid floating point value"},
        // With no booking date at all the year is the empty text.
        CasoError{"", kComa, "'' is not a valid integer value"},
        CasoError{"H--P--", kComa, "'' is not a valid integer value"}));

// A modification header has no remarks. Everything after the notice is the fee: empty reads as 0,
// while a trailing "--x" becomes part of the number and fails.
TEST(CabeceraModificacion, TakesEverythingAfterTheNoticeAsTheFee) {
    const auto r = LeerCabeceraModificacion("H--P--2024-03-15--50,00--7--20,50", kComa);
    EXPECT_EQ(r.titular, "H");
    EXPECT_EQ(r.plazo_anulacion, 7);
    EXPECT_DOUBLE_EQ(r.importe_anulacion, 20.5);
    EXPECT_EQ(r.observaciones, "");
    EXPECT_DOUBLE_EQ(
        LeerCabeceraModificacion("H--P--2024-03-15--50,00--7--", kComa).importe_anulacion, 0);
    EsperarError([] { LeerCabeceraModificacion("H--P--2024-03-15--50,00--7--20,50--x", kComa); },
                 "'20,50--x' is not a valid floating point value");
}

}  // namespace
}  // namespace vivi::webres
