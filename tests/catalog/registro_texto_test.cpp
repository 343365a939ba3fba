/*
 * Checks RegistroTexto and ListaRegistrosTexto. RegistroTexto chains typed values into one text
 * record joined by two hyphens. ListaRegistrosTexto wraps finished records in square brackets, one
 * after another. Each case builds a record through the fluent calls and compares Str() with the
 * exact text, so separators, empty fields and the constructor's number format are all pinned.
 */
#include "catalog/forms/registro_texto.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace vivi::catalog {
namespace {

struct CasoRegistro {
    const char* nombre;
    // Called inside the test body, so each case builds its record only when it runs.
    std::function<std::string()> construir;
    const char* esperado;
};

class Registro : public ::testing::TestWithParam<CasoRegistro> {};

TEST_P(Registro, JoinsFieldsWithTwoHyphens) {
    EXPECT_EQ(GetParam().construir(), GetParam().esperado);
}

// An integer code followed by a name, as in "34--España"; used by both the record and the list
// tests.
std::string Pais(int codigo, const char* nombre) {
    return RegistroTexto(FormatoNumeros{}).Entero(codigo).Texto(nombre).Str();
}

// A missing optional text writes an empty field just as an empty string does, so both give four
// hyphens in a row, as in "a----c" and "1----x". A negative integer after an amount puts the sign
// next to the separator: "12.50", then "--", then "-3" gives three hyphens. Fecha writes the date
// without its 10:00 time.
INSTANTIATE_TEST_SUITE_P(
    Casos, Registro,
    ::testing::Values(
        CasoRegistro{"Country", [] { return Pais(34, "España"); }, "34--España"},
        CasoRegistro{"OneField", [] { return RegistroTexto({}).Texto("x").Str(); }, "x"},
        CasoRegistro{"NoField", [] { return RegistroTexto({}).Str(); }, ""},
        CasoRegistro{"EmptyMiddle",
                     [] { return RegistroTexto({}).Texto("a").Texto("").Texto("c").Str(); },
                     "a----c"},
        CasoRegistro{"NullText",
                     [] {
                         return RegistroTexto({})
                             .Entero(1)
                             .TextoNulable(std::nullopt)
                             .TextoNulable(std::string("x"))
                             .Str();
                     },
                     "1----x"},
        // Not escaped: a reader that counts separators sees one field more.
        CasoRegistro{"HyphensInsideValue",
                     [] { return RegistroTexto({}).Texto("a--b").Texto("c").Str(); }, "a--b--c"},
        CasoRegistro{"AmountWithPoint",
                     [] { return RegistroTexto({'.'}).Importe(12.5).Entero(-3).Str(); },
                     "12.50---3"},
        CasoRegistro{"AmountWithComma", [] { return RegistroTexto({','}).Importe(12.5).Str(); },
                     "12,50"},
        CasoRegistro{"DateAndFlags",
                     [] {
                         return RegistroTexto({})
                             .Fecha(EncodeDate(2024, 3, 15) + EncodeTime(10, 0, 0))
                             .Indicador(true)
                             .Indicador(false)
                             .Str();
                     },
                     "2024-03-15--S--N"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// An empty list gives empty text, but an empty record still gets its own pair of brackets.
TEST(ListaRegistros, GroupsFollowOneAnotherInBrackets) {
    EXPECT_EQ(ListaRegistrosTexto().Str(), "");
    EXPECT_EQ(ListaRegistrosTexto().Agregar(Pais(1, "España")).Agregar(Pais(2, "Francia")).Str(),
              "[1--España][2--Francia]");
    EXPECT_EQ(ListaRegistrosTexto().Agregar("").Str(), "[]");
}

}  // namespace
}  // namespace vivi::catalog
