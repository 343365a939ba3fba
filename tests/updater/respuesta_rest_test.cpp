#include <gtest/gtest.h>

#include "updater/respuesta_rest.h"

namespace vivi {
namespace {

TEST(RespuestaRest, ResultOnlyFromAnOkReply) {
    EXPECT_EQ(ResultadoDeRespuesta(200, R"({"result":["a",1]})"), nlohmann::json({"a", 1}));
    struct Caso {
        long status;
        const char* cuerpo;
        const char* mensaje;
    };
    // The message comes from a string "error" or "SessionExpired" member. A non-200 status, a
    // non-array result, a non-string error or a body that is not JSON gives the generic text with
    // the status.
    for (const Caso& c : {
             Caso{500, R"({"error":"fallo"})", "fallo"},
             Caso{403, R"({"SessionExpired":"Sesión caducada"})", "Sesión caducada"},
             Caso{201, R"({"result":[1]})", "Respuesta no válida del servidor (HTTP 201)"},
             Caso{200, R"({"result":{}})", "Respuesta no válida del servidor (HTTP 200)"},
             Caso{200, R"({"error":7})", "Respuesta no válida del servidor (HTTP 200)"},
             Caso{404, "<html>", "Respuesta no válida del servidor (HTTP 404)"},
         }) {
        try {
            (void)ResultadoDeRespuesta(c.status, c.cuerpo);
            ADD_FAILURE() << c.cuerpo;
        } catch (const TDBXError& e) {
            EXPECT_EQ(e.ErrorCode(), c.status) << c.cuerpo;
            EXPECT_STREQ(e.what(), c.mensaje);
        }
    }
}

// The header name matches in any letter case but not as part of a longer name, and the value ends
// at the comma.
TEST(RespuestaRest, SessionIdOfThePragmaHeaderOnly) {
    EXPECT_EQ(SesionDeCabecera("Pragma: dssession=123.45,dssessionexpires=1200000\r\n"),
              "123.45");
    EXPECT_EQ(SesionDeCabecera("pragma: dssession=9\r\n"), "9");
    EXPECT_EQ(SesionDeCabecera("X-Pragma: dssession=9\r\n"), std::nullopt);
    EXPECT_EQ(SesionDeCabecera("Pragma: no-cache\r\n"), std::nullopt);
}

}  // namespace
}  // namespace vivi
