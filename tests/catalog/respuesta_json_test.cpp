/*
 * Checks the JSON reply builders. ObjetoJSON collects named fields in the order they are added,
 * ArrayJSON groups objects or further arrays, and RespuestaJSON puts them under one key as a
 * single array. Each case compares Str() with exact compact text. It then parses the text with
 * nlohmann::json to confirm it is valid, has one key holding an array and has only string leaves.
 * A final test sends awkward characters through a reply and back through the parser.
 */
#include "catalog/forms/respuesta_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vivi::catalog {
namespace {

// Two fields in a fixed order, used for the two-country case.
ObjetoJSON Pais(int codigo, std::string_view nombre) {
    return ObjetoJSON({}).Entero("CODIGO_PAIS", codigo).Texto("NOMBRE_PAIS", nombre);
}

// Wraps one text as {"R":[{"V":...}]}, so the escaping cases and the round-trip test each look at
// a single string.
std::string UnValor(std::string_view valor) {
    return RespuestaJSON("R").Agregar(ObjetoJSON({}).Texto("V", valor)).Str();
}

// Every leaf of a reply is a string: no number, boolean or null is ever written.
bool SoloTextos(const nlohmann::json& j) {
    // Ranging over an object yields its values, not its keys, so objects and arrays recurse the
    // same way; a number, boolean or null leaf returns false.
    if (j.is_object() || j.is_array()) {
        for (const auto& e : j) {
            if (!SoloTextos(e)) return false;
        }
        return true;
    }
    return j.is_string();
}

struct CasoJSON {
    const char* nombre;
    std::function<std::string()> construir;
    const char* esperado;
};

class Respuesta : public ::testing::TestWithParam<CasoJSON> {};

TEST_P(Respuesta, IsCompactValidJsonOfStrings) {
    const std::string texto = GetParam().construir();
    EXPECT_EQ(texto, GetParam().esperado);
    const auto j = nlohmann::json::parse(texto);  // throws on invalid JSON
    ASSERT_TRUE(j.is_object());
    // A reply has exactly one key; begin() on an object points at that key's value, which must be
    // the array.
    EXPECT_EQ(j.size(), 1u);
    EXPECT_TRUE(j.begin()->is_array());
    EXPECT_TRUE(SoloTextos(j));
}

INSTANTIATE_TEST_SUITE_P(
    Casos, Respuesta,
    ::testing::Values(
        CasoJSON{"TwoCountries",
                 [] {
                     return RespuestaJSON("PAISES")
                         .Agregar(Pais(34, "España"))
                         .Agregar(Pais(33, "Francia"))
                         .Str();
                 },
                 R"({"PAISES":[{"CODIGO_PAIS":"34","NOMBRE_PAIS":"España"},)"
                 R"({"CODIGO_PAIS":"33","NOMBRE_PAIS":"Francia"}]})"},
        CasoJSON{"Empty", [] { return RespuestaJSON("PAISES").Str(); }, R"({"PAISES":[]})"},
        CasoJSON{"KeysKeepTheirOrder",
                 [] {
                     // Z, A, M comes out unsorted, so the writer keeps insertion order. The parsed
                     // nlohmann::json object orders its keys itself, so only the text comparison
                     // checks this.
                     return RespuestaJSON("R")
                         .Agregar(ObjetoJSON({}).Texto("Z", "1").Texto("A", "2").Texto("M", "3"))
                         .Str();
                 },
                 R"({"R":[{"Z":"1","A":"2","M":"3"}]})"},
        CasoJSON{"Quote", [] { return UnValor("Hotel \"Sol\""); },
                 R"({"R":[{"V":"Hotel \"Sol\""}]})"},
        CasoJSON{"Backslash", [] { return UnValor("C:\\dir"); }, R"({"R":[{"V":"C:\\dir"}]})"},
        CasoJSON{"ControlCharacters", [] { return UnValor("a\nb\tc\rd\x01"); },
                 R"({"R":[{"V":"a\nb\tc\rd\u0001"}]})"},
        CasoJSON{"NonAsciiStaysUtf8", [] { return UnValor("Ñandú €"); },
                 R"({"R":[{"V":"Ñandú €"}]})"},
        CasoJSON{"HyphensAndBrackets", [] { return UnValor("a--b [c]"); },
                 R"({"R":[{"V":"a--b [c]"}]})"},
        CasoJSON{"NullText",
                 [] {
                     return RespuestaJSON("R")
                         .Agregar(ObjetoJSON({}).TextoNulable("V", std::nullopt))
                         .Str();
                 },
                 R"({"R":[{"V":""}]})"},
        CasoJSON{"AmountsWithTheCallsSeparator",
                 [] {
                     return RespuestaJSON("PRECIOS")
                         .Agregar(ObjetoJSON({'.'}).Importe("P", 12.5).Importe("D", 10))
                         .Agregar(ObjetoJSON({','}).Importe("P", 12.5).Importe("D", 10.5))
                         .Str();
                 },
                 R"({"PRECIOS":[{"P":"12.5","D":"10"},{"P":"12,5","D":"10,5"}]})"},
        CasoJSON{"DatesAndFlags",
                 [] {
                     const TDateTime dia = EncodeDate(2024, 3, 15);
                     const TDateTime hora = EncodeTime(10, 30, 0);
                     return RespuestaJSON("R")
                         .Agregar(ObjetoJSON({})
                                      .Fecha("D", dia)
                                      .Fecha("H", hora)
                                      .Fecha("DH", dia + hora)
                                      .Indicador("S", true)
                                      .Entero("N", -5))
                         .Str();
                 },
                 R"({"R":[{"D":"15/03/2024","H":"10:30:00","DH":"15/03/2024 10:30:00",)"
                 R"("S":"S","N":"-5"}]})"},
        // A header with its details: arrays in the place of objects, nested further.
        CasoJSON{"NestedArrays",
                 [] {
                     ArrayJSON interior;
                     interior.Agregar(ObjetoJSON({}).Texto("T", "x"));
                     ArrayJSON grupo;
                     // interior is moved in as the second element, giving an array that holds an
                     // array: [{"C":"1"},[{"T":"x"}]].
                     grupo.Agregar(ObjetoJSON({}).Texto("C", "1")).Agregar(std::move(interior));
                     ArrayJSON solo;
                     solo.Agregar(ObjetoJSON({}).Texto("C", "2"));
                     return RespuestaJSON("RESERVAS")
                         .Agregar(std::move(grupo))
                         .Agregar(std::move(solo))
                         .Str();
                 },
                 R"({"RESERVAS":[[{"C":"1"},[{"T":"x"}]],[{"C":"2"}]]})"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// What a client reads back is exactly what was written, whatever the characters.
TEST(RespuestaJSONLectura, ValuesRoundTripThroughAJsonParser) {
    // Covers every JSON short escape plus '/', the last control character, DEL, multi-byte UTF-8
    // up to a four-byte emoji, and an embedded NUL. The NUL needs the length-taking constructor
    // because a plain literal would end at it.
    for (const std::string& valor : {std::string("\"\\/\b\f\n\r\t"), std::string("\x1f\x7f"),
                                     std::string("Ñ€😀"), std::string("a\0b", 3)}) {
        const auto j = nlohmann::json::parse(UnValor(valor));
        // Compares the decoded value with the original, so any escaping the writer chooses passes
        // as long as the parser restores the same bytes.
        EXPECT_EQ(j["R"][0]["V"].get<std::string>(), valor);
    }
}

}  // namespace
}  // namespace vivi::catalog
