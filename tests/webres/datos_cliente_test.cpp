/*
 * Tests LeerDatosCliente, which reads twenty-one "--"-terminated fields into DatosCliente. Text
 * fields are kept as they are and integers are converted. A date is read only from a field of
 * exactly ten characters, taking year, month and day from fixed positions. Empty or missing fields
 * give empty text, 0, or 0 for no date.
 */
#include "webres/records/datos_cliente.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registros_test.h"

namespace vivi::webres {
namespace {

// The twenty-one fields of a complete customer, as the booking engine sends them.
std::vector<std::string> Campos() {
    return {"DNI",        "12345678Z",
            "2015-06-01", "María",
            "Pérez",      "Gil",
            "M",          "1980-02-29",
            "34",         "C/ Mayor 1",
            "Toledo",     "45",
            "8",          "34",
            "925000000",  "600000000",
            "45001",      "maria@example.com",
            "VISA",       "4111111111111111",
            "2027-12-31"};
}

// Each field followed by "--", the last one included.
std::string Registro(const std::vector<std::string>& campos) {
    std::string texto;
    for (const auto& c : campos) texto += c + "--";
    return texto;
}

// `numero` counts fields from 1, so the index is one less.
std::string ConCampo(int numero, const std::string& valor) {
    auto campos = Campos();
    campos[numero - 1] = valor;
    return Registro(campos);
}

TEST(DatosCliente, ReadsACompleteRecord) {
    const DatosCliente c = LeerDatosCliente(Registro(Campos()));
    EXPECT_EQ(c.tipo_documento, "DNI");
    EXPECT_EQ(c.dni, "12345678Z");
    EXPECT_EQ(c.fecha_expedicion, EncodeDate(2015, 6, 1));
    EXPECT_EQ(c.nombre, "María");
    EXPECT_EQ(c.apellido1, "Pérez");
    EXPECT_EQ(c.apellido2, "Gil");
    EXPECT_EQ(c.sexo, "M");
    EXPECT_EQ(c.fecha_nacimiento, EncodeDate(1980, 2, 29));
    EXPECT_EQ(c.pais_nacimiento, 34);
    EXPECT_EQ(c.direccion, "C/ Mayor 1");
    EXPECT_EQ(c.poblacion, "Toledo");
    EXPECT_EQ(c.provincia, 45);
    EXPECT_EQ(c.autonomia, 8);
    EXPECT_EQ(c.pais, 34);
    EXPECT_EQ(c.tlf_fijo, "925000000");
    EXPECT_EQ(c.tlf_movil, "600000000");
    EXPECT_EQ(c.cod_postal, "45001");
    EXPECT_EQ(c.email, "maria@example.com");
    EXPECT_EQ(c.t_tarjeta, "VISA");
    EXPECT_EQ(c.n_tarjeta, "4111111111111111");
    EXPECT_EQ(c.caducidad_tarjeta, EncodeDate(2027, 12, 31));
}

// A date field of any length other than ten gives 0 without error. Characters 5 and 8 are not
// checked, so slashes work as well as hyphens.
TEST(DatosCliente, DatesOfAnotherLengthAreNoDate) {
    EXPECT_EQ(LeerDatosCliente(ConCampo(3, "")).fecha_expedicion, 0);
    EXPECT_EQ(LeerDatosCliente(ConCampo(3, "15/03/2024 10:00")).fecha_expedicion, 0);
    EXPECT_EQ(LeerDatosCliente(ConCampo(8, "2024-3-15")).fecha_nacimiento, 0);
    // Positions 5 and 8 may hold anything.
    EXPECT_EQ(LeerDatosCliente(ConCampo(8, "2024/03/15")).fecha_nacimiento,
              EncodeDate(2024, 3, 15));
}

// An empty integer reads as 0. The last field loses its "--", so the card number is still read but
// the expiry date is not. An empty record gives every default.
TEST(DatosCliente, EmptyOrShortenedFieldsGiveZeroOrNoDate) {
    EXPECT_EQ(LeerDatosCliente(ConCampo(12, "")).provincia, 0);
    std::string sinUltimo = Registro(Campos());
    sinUltimo.resize(sinUltimo.size() - 2);  // the last field without its "--"
    const DatosCliente c = LeerDatosCliente(sinUltimo);
    EXPECT_EQ(c.n_tarjeta, "4111111111111111");
    EXPECT_EQ(c.caducidad_tarjeta, 0);

    const DatosCliente vacio = LeerDatosCliente("");
    EXPECT_EQ(vacio.dni, "");
    EXPECT_EQ(vacio.pais, 0);
    EXPECT_EQ(vacio.fecha_nacimiento, 0);
}

// The hyphens in "VI--SA" split it into two fields, and each later field moves one place. The
// expiry date then receives the 16-character card number, which is no date.
TEST(DatosCliente, ValueHoldingHyphensShiftsLaterFields) {
    const DatosCliente c = LeerDatosCliente(ConCampo(19, "VI--SA"));
    EXPECT_EQ(c.t_tarjeta, "VI");
    EXPECT_EQ(c.n_tarjeta, "SA");
    EXPECT_EQ(c.caducidad_tarjeta, 0);  // now the card number, not ten characters
}

// A ten-character date in another layout fails on its year "15/0". Month 13 fails the date
// encoding, and "x" and "34,0" are no integers.
TEST(DatosCliente, FailsOnTenCharacterDatesAndIntegersThatDoNotConvert) {
    EsperarError([] { LeerDatosCliente(ConCampo(3, "15/03/2024")); },
                 "'15/0' is not a valid integer value");
    EsperarError([] { LeerDatosCliente(ConCampo(21, "2027-13-01")); },
                 "Invalid argument to date encode");
    EsperarError([] { LeerDatosCliente(ConCampo(12, "x")); }, "'x' is not a valid integer value");
    EsperarError([] { LeerDatosCliente(ConCampo(9, "34,0")); },
                 "'34,0' is not a valid integer value");
}

}  // namespace
}  // namespace vivi::webres
