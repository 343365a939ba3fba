/*
 * Runs demo methods through staff::EjecutarMobile with several MarcoMobile settings and checks
 * what the frame does around a handler. It covers refusing callers without a valid login or right,
 * prefixing log lines, choosing the error text the client receives, and undoing a write that ends
 * in an exception. Each Demo function pairs one setting with a handler, Publicar adds them to the
 * method table, and MarcoTest starts the fixture with that table. Tests call them as the staff app
 * would, with MobileConError presetting the error slot, then compare the two result slots and the
 * last log lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/query.h"
#include "staff/marco/marco_mobile.h"
#include "staff/staff_test_util.h"
#include "support/staff_fixture.h"

namespace vivi::test {
namespace {

using staff::Acceso;
using staff::Anidado;
using staff::ErrorEntrada;
using staff::LlamadaMobile;
using staff::MarcoMobile;
using staff::Simple;

constexpr std::string_view kCuentaHabitaciones = "SELECT COUNT(*) AS N FROM HABITACION";

// Demo methods of each kind and shape: they count the rooms, or (Escribe) take one room
// out of service and fail afterwards when asked to.
void Contar(LlamadaMobile& l, http::JsonValue& r) {
    // Opens the count query through the call, appends the count as text to the result array and
    // logs success. The tests compare it with Habitaciones, which reads the database directly.
    db::Query& q = l.Sql(kCuentaHabitaciones);
    q.Open();
    r.value.push_back(std::to_string(q.get<int>("N")));
    l.EscribirLog(kInfo, "Demo correcto");
}

// Anidado gives three log prefixes. The tests show "Demo interno: " on a missing right or an
// invalid user, and "Demo medio: " when the session's list index no longer exists. Here rechazo
// and lanzado are the same text.
const MarcoMobile kAnidadoA{.acceso = Acceso::A,
                            .columna = &TUsuario::PHABITACIONES,
                            .bit = TUsuario::PermisoModificar,
                            .rechazo = "No tiene permiso para modificar las habitaciones",
                            .lanzado = "No tiene permiso para modificar las habitaciones",
                            .forma = Anidado{"Demo externo: ", "Demo medio: ", "Demo interno: "}};
// rechazo, with its final full stop, becomes the reply text; lanzado, without the stop, goes to
// the log after "Demo simple: ".
const MarcoMobile kSimpleA{.acceso = Acceso::A,
                           .columna = &TUsuario::PAGENCIAS,
                           .bit = TUsuario::PermisoConsultar,
                           .rechazo = "No tiene permiso para consultar las agencias.",
                           .lanzado = "No tiene permiso para consultar las agencias",
                           .forma = Simple{"Demo simple: "}};
// The tests of DemoSimpleB and DemoSimpleC show that with ErrorEntrada::Conservar the incoming
// error stays as the client sent it.
const MarcoMobile kSimpleB{
    .acceso = Acceso::B, .error = ErrorEntrada::Conservar, .forma = Simple{"Demo B: "}};
const MarcoMobile kSimpleC{
    .acceso = Acceso::C, .error = ErrorEntrada::Conservar, .forma = Simple{"Demo C: "}};

http::JsonValue DemoAnidadoA(http::CallContext& ctx, std::string& error) {
    return staff::EjecutarMobile(ctx, error, kAnidadoA, staff::ArrayVacio(), Contar);
}
http::JsonValue DemoSimpleA(http::CallContext& ctx, std::string& error) {
    return staff::EjecutarMobile(ctx, error, kSimpleA, staff::ArrayVacio(), Contar);
}
http::JsonValue DemoSimpleB(http::CallContext& ctx, std::string& error) {
    return staff::EjecutarMobile(ctx, error, kSimpleB, staff::ArrayVacio(), Contar);
}
http::JsonValue DemoSimpleC(http::CallContext& ctx, std::string& error) {
    return staff::EjecutarMobile(ctx, error, kSimpleC, staff::ArrayVacio(), Contar);
}
bool DemoEscribe(http::CallContext& ctx, bool fallar, std::string& error) {
    // The result starts as false, and the handler sets it to true only after Commit.
    return staff::EjecutarMobile(ctx, error, kAnidadoA, false, [&](LlamadaMobile& l, bool& r) {
        l.Sql("UPDATE HABITACION SET DISPONIBLE = 'N' WHERE HABITACION_ = '101'").Execute();
        // The exception comes after the UPDATE but before Commit. The test expects the row
        // unchanged, so the uncommitted write is discarded.
        if (fallar) throw staff::ErrorMobile("fallo tras escribir");
        l.Commit();
        r = true;
    });
}

void Publicar(http::MethodTable& t) {
    t.Add("DemoAnidadoA", &DemoAnidadoA);
    t.Add("DemoSimpleA", &DemoSimpleA);
    t.Add("DemoSimpleB", &DemoSimpleB);
    t.Add("DemoSimpleC", &DemoSimpleC);
    t.Add("DemoEscribe", &DemoEscribe);
}

class MarcoTest : public testing::Test {
  protected:
    // Start runs in the constructor, so every test begins with the demo methods published and
    // nobody logged in.
    MarcoTest() { web_.Start(Publicar); }
    std::string Habitaciones() const {
        return std::to_string(web_.Scalar("SELECT COUNT(*) FROM HABITACION"));
    }
    StaffFixture web_;
};

TEST_F(MarcoTest, WithoutLoginKindsAAndBEndAtOnceWithOneLogLine) {
    // Without login, each of these three answers kUsuarioNoValido with an empty array and writes
    // exactly that one line, with no demo prefix.
    for (const char* metodo : {"DemoAnidadoA", "DemoSimpleA", "DemoSimpleB"}) {
        const size_t antes = web_.LogMessages().size();
        auto r = web_.MobileConError(metodo, {}, "del cliente");
        ASSERT_EQ(r.status, 200) << metodo << r.body;
        EXPECT_EQ(r.Result(0), std::string(staff::kUsuarioNoValido)) << metodo;
        EXPECT_EQ(r.Result(1), http::Json::array()) << metodo;
        EXPECT_EQ(Desde(web_.LogMessages(), antes),
                  std::vector<std::string>{std::string(staff::kUsuarioNoValido)})
            << metodo;
    }
}

TEST_F(MarcoTest, WithoutLoginKindCFailsOnTheEmptyIdInItsHandler) {
    auto r = web_.MobileConError("DemoSimpleC", {}, "del cliente");
    // DemoSimpleC keeps the incoming error. Its handler fails on the empty id, and that failure is
    // logged with the "Demo C: " prefix.
    EXPECT_EQ(r.Result(0), "del cliente");
    EXPECT_EQ(r.Result(1), http::Json::array());
    EXPECT_EQ(web_.LogMessages().back(), "Demo C: '' is not a valid integer value");
}

TEST_F(MarcoTest, LoggedInUserGetsTheResultOfEveryKind) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    for (const char* metodo : {"DemoAnidadoA", "DemoSimpleA", "DemoSimpleB", "DemoSimpleC"}) {
        auto r = web_.MobileConError(metodo, {}, "x");
        ASSERT_EQ(r.status, 200) << metodo << r.body;
        EXPECT_EQ(r.Result(1), http::Json::array({Habitaciones()})) << metodo;
        EXPECT_EQ(web_.LogMessages().back(), "Demo correcto");
    }
}

struct CasoPermiso {
    int valor;
    bool concedido;
};

class MarcoPermisoTest : public MarcoTest, public testing::WithParamInterface<CasoPermiso> {};

// The right is a bit test on the column as it stands now, not as it stood at login.
TEST_P(MarcoPermisoTest, ModifyRightIsBitTwo) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);
    // The right is set after login, so the check must read the column at call time.
    web_.SetPermiso("recepcion", "PHABITACIONES", GetParam().valor);
    auto r = web_.MobileConError("DemoAnidadoA");
    if (GetParam().concedido) {
        EXPECT_EQ(r.Result(0), "");
        EXPECT_EQ(r.Result(1), http::Json::array({Habitaciones()}));
    } else {
        EXPECT_EQ(r.Result(0), "No tiene permiso para modificar las habitaciones");
        EXPECT_EQ(r.Result(1), http::Json::array());
        EXPECT_EQ(web_.LogMessages().back(),
                  "Demo interno: No tiene permiso para modificar las habitaciones");
    }
}

// The right holds when the bit worth 2 is set: 15, 10 and 2 have it; 8, 9 and 0 do not.
INSTANTIATE_TEST_SUITE_P(Valores, MarcoPermisoTest,
                         testing::Values(CasoPermiso{15, true}, CasoPermiso{10, true},
                                         CasoPermiso{2, true}, CasoPermiso{8, false},
                                         CasoPermiso{9, false}, CasoPermiso{0, false}));

TEST_F(MarcoTest, SingleShapeRefusalKeepsTheRefusalTextAndLogsTheRaisedOne) {
    ASSERT_EQ(web_.Login("recepcion", "Recepción1").Result(1), 0);  // PAGENCIAS 0
    auto r = web_.MobileConError("DemoSimpleA", {}, "del cliente");
    // The reply carries rechazo with its full stop, and the log carries lanzado after the prefix.
    EXPECT_EQ(r.Result(0), "No tiene permiso para consultar las agencias.");
    EXPECT_EQ(r.Result(1), http::Json::array());
    EXPECT_EQ(web_.LogMessages().back(),
              "Demo simple: No tiene permiso para consultar las agencias");
}

TEST_F(MarcoTest, UserWhoNoLongerValidatesIsRefusedByKindAOnly) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    // Changing the password after login means the stored session no longer validates.
    web_.SetPassword("admin", "otra");

    auto anidado = web_.MobileConError("DemoAnidadoA", {}, "del cliente");
    EXPECT_EQ(anidado.Result(0), std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(anidado.Result(1), http::Json::array());
    EXPECT_EQ(web_.LogMessages().back(), "Demo interno: " + std::string(staff::kUsuarioNoValido));

    auto simple = web_.MobileConError("DemoSimpleA", {}, "del cliente");
    // Cleared at entry; the handler gives it the logged text, so the failure is not taken
    // for an empty answer.
    EXPECT_EQ(simple.Result(0), "Demo simple: " + std::string(staff::kUsuarioNoValido));
    EXPECT_EQ(web_.LogMessages().back(), "Demo simple: " + std::string(staff::kUsuarioNoValido));

    auto b = web_.MobileConError("DemoSimpleB", {}, "del cliente");
    // DemoSimpleB still answers the count and keeps the incoming error, even though the user no
    // longer validates.
    EXPECT_EQ(b.Result(0), "del cliente");
    EXPECT_EQ(b.Result(1), http::Json::array({Habitaciones()}));
}

TEST_F(MarcoTest, FailedWriteLeavesNothingBehindAndCommittedWriteStays) {
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    const std::string kDisponible =
        "SELECT COUNT(*) FROM HABITACION WHERE HABITACION_ = '101' AND DISPONIBLE = 'N'";
    auto fallo = web_.MobileConError("DemoEscribe", {"true"});
    EXPECT_EQ(fallo.Result(0), "fallo tras escribir");
    EXPECT_EQ(fallo.Result(1), false);
    // 0 means room 101 was not left out of service.
    EXPECT_EQ(web_.Scalar(kDisponible), 0);

    auto bien = web_.MobileConError("DemoEscribe", {"false"});
    EXPECT_EQ(bien.Result(1), true);
    // Once committed, the change is visible outside the call.
    EXPECT_EQ(web_.Scalar(kDisponible), 1);
}

TEST_F(MarcoTest, ListShortenedAfterLoginFailsInTheMiddleLevel) {
    // Login picks the fixture hotel at index 1. The list is then cut to one entry, so that index
    // no longer exists.
    web_.SetListaBD({web_.EntradaHotel("Otro"), web_.EntradaHotel(StaffFixture::kHotel)});
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    web_.SetListaBD({web_.EntradaHotel("Otro")});
    auto r = web_.MobileConError("DemoAnidadoA");
    EXPECT_EQ(r.Result(0), "Demo medio: List index out of bounds (1)");
    EXPECT_EQ(web_.LogMessages().back(), "Demo medio: List index out of bounds (1)");
}

TEST_F(MarcoTest, UnopenableDatabaseFailsOnTheFirstStatement) {
    web_.SetListaBD({R"("Roto",0.0.0.0,/nowhere/H.FDB)", web_.EntradaHotel(StaffFixture::kHotel)});
    ASSERT_EQ(web_.Login("admin", "admin").Result(1), 0);
    // Index 1 now names a database that cannot be opened. DemoSimpleB keeps the incoming error and
    // returns an empty array, and the log ends with the open failure followed by the demo-prefixed
    // error.
    web_.SetListaBD({R"("Roto",0.0.0.0,/nowhere/H.FDB)", R"("Roto",0.0.0.0,/nowhere/H.FDB)"});
    auto r = web_.MobileConError("DemoSimpleB", {}, "del cliente");
    EXPECT_EQ(r.Result(0), "del cliente");
    EXPECT_EQ(r.Result(1), http::Json::array());
    const auto log = web_.CallLogMessages();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].rfind("Error abriendo BD 0.0.0.0:/nowhere/H.FDB: ", 0), 0u);
    EXPECT_EQ(log.back().rfind("Demo B: ", 0), 0u);
}

}  // namespace
}  // namespace vivi::test
