/*
 * Checks the catalog's value formatting and parsing: amounts in a two-decimal record form and a
 * shorter general JSON form, integers, S/N flags and dates. Each amount carries its decimal
 * separator in a FormatoNumeros value. The parsing side gives texts to LeerImporte and LeerEntero
 * and expects either the exact value or an ErrorConversion whose message quotes the input.
 * Parameterised suites pair each input with its expected output. Two further tests cover threads
 * that use different separators at the same time and how long a failure message gets.
 */
#include "catalog/forms/formatos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "catalog/forms/lectura.h"

namespace vivi::catalog {
namespace {

// The amount cases pass one of these two, and only the decimal member is read in this file.
constexpr FormatoNumeros kComa{','};
constexpr FormatoNumeros kPunto{'.'};

struct CasoImporte {
    double valor;
    FormatoNumeros formato;
    const char* registro;  // "#0.00"
    const char* json;      // general text
};

// Gives gtest a readable label for each parameter in failure output; it is found by
// argument-dependent lookup because it sits in the same namespace as CasoImporte.
void PrintTo(const CasoImporte& c, std::ostream* os) {
    *os << c.valor << " with '" << c.formato.decimal << "'";
}

class FormatoImporte : public ::testing::TestWithParam<CasoImporte> {};

TEST_P(FormatoImporte, WritesRecordAndJsonForms) {
    const auto& c = GetParam();
    // Both forms come from the same double, so each case pins how they differ: 12.5 gives "12.50"
    // in the record but "12.5" in JSON, and 10 gives "10.00" against "10".
    EXPECT_EQ(FormatoImporteRegistro(c.valor, c.formato), c.registro);
    EXPECT_EQ(FormatoImporteJSON(c.valor, c.formato), c.json);
}

// Worked cases: -0.001 rounds to zero cents, so the record drops the sign ("0.00") while JSON
// keeps "-0.001". 100/3 shows JSON's fifteen significant digits, which also turn 0.1 + 0.2 into
// "0.3". JSON switches to exponent form at 1e15, while 123456789012345 stays plain, and 1.5e-7
// becomes "1,5E-7" with the call's separator. The record form writes all integer digits, as with
// 1e20.
INSTANTIATE_TEST_SUITE_P(
    Casos, FormatoImporte,
    ::testing::Values(
        CasoImporte{12.5, kPunto, "12.50", "12.5"}, CasoImporte{12.5, kComa, "12,50", "12,5"},
        CasoImporte{10, kPunto, "10.00", "10"}, CasoImporte{10.5, kComa, "10,50", "10,5"},
        CasoImporte{0, kComa, "0,00", "0"}, CasoImporte{-0.0, kComa, "0,00", "0"},
        CasoImporte{-0.001, kPunto, "0.00", "-0.001"}, CasoImporte{0.5, kPunto, "0.50", "0.5"},
        CasoImporte{-3.456, kPunto, "-3.46", "-3.456"},
        // Exactly halfway between two cents: away from zero.
        CasoImporte{0.125, kPunto, "0.13", "0.125"}, CasoImporte{-0.125, kPunto, "-0.13", "-0.125"},
        CasoImporte{1234567.891, kComa, "1234567,89", "1234567,891"},
        CasoImporte{100.0 / 3, kComa, "33,33", "33,3333333333333"},
        CasoImporte{0.1 + 0.2, kPunto, "0.30", "0.3"},
        CasoImporte{123456789012345.0, kPunto, "123456789012345.00", "123456789012345"},
        CasoImporte{1e15, kPunto, "1000000000000000.00", "1E15"},
        CasoImporte{1e20, kComa, "100000000000000000000,00", "1E20"},
        CasoImporte{0.0001, kPunto, "0.00", "0.0001"},
        CasoImporte{1.5e-7, kComa, "0,00", "1,5E-7"}));

TEST(FormatoValores, IntegersFlagsAndDates) {
    EXPECT_EQ(FormatoEntero(0), "0");
    EXPECT_EQ(FormatoEntero(-42), "-42");
    EXPECT_EQ(FormatoEntero(1234567), "1234567");
    EXPECT_EQ(FormatoIndicador(true), "S");
    EXPECT_EQ(FormatoIndicador(false), "N");

    // FormatoFechaRegistro drops the time of day. FormatoFechaJSON writes only the parts that are
    // set: a date with zero time gives the date alone, a time on day zero gives the time alone,
    // and both together give "dd/mm/yyyy hh:mm:ss".
    const TDateTime dia = EncodeDate(2024, 3, 15);
    const TDateTime hora = EncodeTime(10, 30, 0);
    EXPECT_EQ(FormatoFechaRegistro(dia), "2024-03-15");
    EXPECT_EQ(FormatoFechaRegistro(dia + hora), "2024-03-15");
    EXPECT_EQ(FormatoFechaJSON(dia), "15/03/2024");
    EXPECT_EQ(FormatoFechaJSON(hora), "10:30:00");
    EXPECT_EQ(FormatoFechaJSON(dia + hora), "15/03/2024 10:30:00");
}

struct CasoLectura {
    const char* texto;
    FormatoNumeros formato;
    std::optional<double> valor;  // none: the text is no amount
};

void PrintTo(const CasoLectura& c, std::ostream* os) {
    *os << "'" << c.texto << "' with '" << c.formato.decimal << "'";
}

class LecturaImporte : public ::testing::TestWithParam<CasoLectura> {};

TEST_P(LecturaImporte, ReadsOnlyWholeAmountsOfTheCallsForm) {
    const auto& c = GetParam();
    // An empty valor means the text must be rejected; EXPECT_DOUBLE_EQ tolerates the few units in
    // the last place that parsing may differ by.
    if (c.valor) {
        EXPECT_DOUBLE_EQ(LeerImporte(c.texto, c.formato), *c.valor);
    } else {
        try {
            LeerImporte(c.texto, c.formato);
            FAIL() << "read '" << c.texto << "'";
        } catch (const ErrorConversion& e) {
            // The message wraps the input in quotes exactly as given, so empty input gives two
            // adjacent quotes.
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(c.texto) + "' is not a valid floating point value");
        }
    }
}

// Only the call's own separator is accepted, so "120.50" fails with a comma and "120,50" with a
// point, and grouping as in "1.000,50" fails too. A sign, a bare leading or trailing separator and
// an exponent are allowed. Surrounding spaces, trailing junk, an exponent with no digits, an
// out-of-range "1e999", "inf", "nan" and "0x10" are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Casos, LecturaImporte,
    ::testing::Values(CasoLectura{"120,50", kComa, 120.5}, CasoLectura{"120.50", kComa, {}},
                      CasoLectura{"120.50", kPunto, 120.5}, CasoLectura{"120,50", kPunto, {}},
                      CasoLectura{"-3", kComa, -3.0}, CasoLectura{"+3,5", kComa, 3.5},
                      CasoLectura{",5", kComa, 0.5}, CasoLectura{"7,", kComa, 7.0},
                      CasoLectura{"1E3", kComa, 1000.0}, CasoLectura{"2,5e-1", kComa, 0.25},
                      CasoLectura{"", kComa, {}}, CasoLectura{",", kComa, {}},
                      CasoLectura{"-", kComa, {}}, CasoLectura{"1.000,50", kComa, {}},
                      CasoLectura{" 12,5", kComa, {}}, CasoLectura{"12,5 ", kComa, {}},
                      CasoLectura{"12,5--", kComa, {}}, CasoLectura{"1,2,3", kComa, {}},
                      CasoLectura{"1e", kComa, {}}, CasoLectura{"1e999", kComa, {}},
                      CasoLectura{"abc", kComa, {}}, CasoLectura{"inf", kPunto, {}},
                      CasoLectura{"nan", kPunto, {}}, CasoLectura{"0x10", kPunto, {}}));

TEST(LecturaEntero, ReadsOnlyWholeDecimalIntegers) {
    EXPECT_EQ(LeerEntero("42"), 42);
    EXPECT_EQ(LeerEntero("-7"), -7);
    EXPECT_EQ(LeerEntero("+7"), 7);
    EXPECT_EQ(LeerEntero("007"), 7);
    // Written as a subtraction because 2147483648 alone does not fit in int, so negating that
    // literal would give a wider type. This is the lowest value accepted, while "2147483648" in
    // the bad list is one past the top.
    EXPECT_EQ(LeerEntero("-2147483648"), -2147483647 - 1);
    // Every bad text must throw; ADD_FAILURE rather than FAIL keeps the loop going so all texts
    // are checked in one run.
    for (const char* malo : {"", "-", "+", "4a", " 1", "1 ", "+-1", "2147483648", "1,5", "15/0"}) {
        try {
            LeerEntero(malo);
            ADD_FAILURE() << "read '" << malo << "'";
        } catch (const ErrorConversion& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + std::string(malo) + "' is not a valid integer value");
        }
    }
}

// Each call writes and reads with its own separator however many others run beside it.
TEST(FormatoNumerosConcurrencia, CallsNeverSeeAnotherCallsSeparator) {
    std::vector<std::thread> hilos;
    // One counter per thread, written only by the thread with that index, so no locking is needed;
    // the counters are read only after every join.
    std::vector<int> fallos(4, 0);
    for (int h = 0; h < 4; ++h) {
        hilos.emplace_back([h, &fallos] {
            // Odd threads use a point and even ones a comma, so threads with different separators
            // always run side by side.
            const FormatoNumeros f{h % 2 ? '.' : ','};
            const std::string esperado = h % 2 ? "12.50" : "12,50";
            for (int i = 0; i < 2000; ++i) {
                if (FormatoImporteRegistro(12.5, f) != esperado) ++fallos[h];
                // Exact comparison is enough because "12.50" and "12,50" both parse to 12.5, which
                // a double holds exactly.
                if (LeerImporte(esperado, f) != 12.5) ++fallos[h];
            }
        });
    }
    for (auto& t : hilos) t.join();
    EXPECT_EQ(fallos, std::vector<int>(4, 0));
}

// A field of any length gives a failure text of a line or two.
TEST(LecturaEntero, AFailureQuotesOnlyTheStartOfALongValue) {
    // A million nines is far past any int, and far longer than the 64 characters the message
    // quotes before "...".
    const std::string largo(1000000, '9');
    try {
        LeerEntero(largo);
        FAIL() << "read a million digits";
    } catch (const ErrorConversion& e) {
        EXPECT_EQ(std::string(e.what()),
                  "'" + std::string(64, '9') + "...' is not a valid integer value");
    }
}

}  // namespace
}  // namespace vivi::catalog
