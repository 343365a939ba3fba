#pragma once

#include <string>
#include <string_view>

#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/http/values.h"
#include "core/time/clock.h"
#include "core/time/datetime.h"
#include "support/staff_fixture.h"

namespace vivi::test {

// A room of a DatosReserva record, every key present, priced whole (80).
inline http::Json HabitacionMobile(std::string_view habitacion, std::string_view entrada,
                                   std::string_view salida) {
    return {{"HABITACION_", habitacion},
            {"REGIMEN_", "AD"},
            {"FECHA_ENTRADA", entrada},
            {"FECHA_SALIDA", salida},
            {"SUPLETORIO", "N"},
            {"USOINDIVIDUAL", "N"},
            {"CUNA", "N"},
            {"MASCOTA", "N"},
            {"TERCERHUESPED", "N"},
            {"CUARTOHUESPED", "N"},
            {"NINO", "N"},
            {"COMENSALES", "2"},
            {"CANT_SUP_NINO", 0},
            {"NUMNINOS", "0"},
            {"NUMADULTOS", 2},
            {"PRECIO", "80"},
            {"PR_SUPLETORIO", "0"},
            {"PR_USOIND", "0"},
            {"PR_CUNA", "0"},
            {"PR_MASCOTA", "0"},
            {"PR_3H", "0"},
            {"PR_4H", "0"},
            {"PR_NINO", "0"}};
}

// A record of one room (101) for 10-12 June 2026, without customer.
inline http::Json ReservaMobile(std::string_view entrada = "2026-06-10",
                                std::string_view salida = "2026-06-12") {
    return {{"CLIENTE_", "0"},
            {"TITULAR", "Ana Ruiz"},
            {"TLFTITULAR", "611000111"},
            {"EMAILTITULAR", "ana@example.com"},
            {"FECHAIN", entrada},
            {"FECHAOUT", salida},
            {"AGENCIA_", "0"},
            {"CONFIRMADA", "S"},
            {"DTO_ESTANCIA", "0"},
            {"DTO_SUPLEMENTOS", "0"},
            {"OBSERVACIONES", "Cuna en la habitación"},
            {"DEPOSITO", "0"},
            {"HABITACIONES", http::Json::array({HabitacionMobile("101", entrada, salida)})}};
}

// A staff session of the sample's reception user on the test's hotel, with "today" on
// 5 March 2025 at noon.
class ReservaMobileTest : public testing::Test {
  protected:
    explicit ReservaMobileTest(std::string_view extra_sql = {}) : web(extra_sql) {
        clock::SetNowForTesting(ToTimePoint(EncodeDate(2025, 3, 5) + 0.5));
    }
    ~ReservaMobileTest() override { clock::SetNowForTesting(std::nullopt); }
    void SetUp() override {
        web.Start();
        ASSERT_EQ(web.Login("recepcion", "Recepción1").Result(1), 0);
    }
    // GuardarReservaMobile: the final `error` and the result.
    std::pair<std::string, bool> Guardar(const http::Json& datos, std::string error = "previo") {
        const WebReply r = web.MobileConError("GuardarReservaMobile", {datos.dump()}, error);
        EXPECT_EQ(r.status, 200) << r.body;
        return {r.Result(0).get<std::string>(), r.Result(1).get<bool>()};
    }
    // The first column of the first row as text ("<null>" for NULL, "" without a row).
    std::string Texto(std::string_view sql) {
        auto at = web.Attach();
        db::Transaction tx(at);
        db::Query q(tx);
        q.Add(sql);
        q.Open();
        if (q.Eof()) return {};
        const auto v = q.FieldByIndex(0).get<std::optional<std::string>>();
        return v.value_or("<null>");
    }
    long long Reservas() { return web.Scalar("SELECT COUNT(*) FROM RESERVA_VESTORA"); }

    StaffFixture web;
};

}  // namespace vivi::test
