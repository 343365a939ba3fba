// The staff app's calls borrow their attachments from the service's pools.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/config/comma_text.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "staff/marco/marco_mobile.h"
#include "support/staff_fixture.h"
#include "support/test_db.h"

namespace vivi::test {
namespace {

using staff::Acceso;
using staff::Anidado;
using staff::LlamadaMobile;
using staff::MarcoMobile;

const MarcoMobile kMarco{.acceso = Acceso::A,
                         .forma = Anidado{"Demo externo: ", "Demo medio: ", "Demo interno: "}};

// The id of the hotel-database attachment the call ran on.
int Adjunto(http::CallContext& ctx, std::string& error) {
    return staff::EjecutarMobile(ctx, error, kMarco, 0, [](LlamadaMobile& l, int& r) {
        db::Query& q = l.Sql("SELECT CURRENT_CONNECTION AS C FROM RDB$DATABASE");
        q.Open();
        r = q.get<int>("C");
    });
}

// Takes room 101 out of service, then fails when asked to; answers its attachment's id.
int Escribe(http::CallContext& ctx, bool fallar, std::string& error) {
    return staff::EjecutarMobile(ctx, error, kMarco, 0, [&](LlamadaMobile& l, int& r) {
        l.Sql("UPDATE HABITACION SET DISPONIBLE = 'N' WHERE HABITACION_ = '101'").Execute();
        db::Query& q = l.Sql("SELECT CURRENT_CONNECTION AS C FROM RDB$DATABASE");
        q.Open();
        r = q.get<int>("C");
        if (fallar) throw staff::ErrorMobile("fallo tras escribir");
        l.Commit();
    });
}

void Publicar(http::MethodTable& t) {
    t.Add("Adjunto", &Adjunto);
    t.Add("Escribe", &Escribe);
}

// The ids of the user attachments to a database, seen from one of its own.
std::set<int> Adjuntos(const std::filesystem::path& bd) {
    auto at = db::Attachment::Attach(TestConnect(bd));
    db::Transaction tx(at);
    db::Query q(tx);
    q.Add("SELECT MON$ATTACHMENT_ID AS ID FROM MON$ATTACHMENTS "
          "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0");
    std::set<int> ids;
    for (q.Open(); !q.Eof(); q.Next()) ids.insert(q.get<int>("ID"));
    return ids;
}

class PoolsStaffTest : public testing::Test {
  protected:
    PoolsStaffTest() {
        web_.Start(Publicar);
        EXPECT_EQ(web_.Login("admin", "admin").Result(1), 0);
    }
    int Llamar(std::string_view metodo, std::vector<std::string> args = {}) {
        auto r = web_.MobileConError(metodo, std::move(args));
        EXPECT_EQ(r.status, 200) << r.body;
        return r.Result(1).get<int>();
    }
    std::string Disponible() const {
        auto at = web_.Attach();
        db::Transaction tx(at);
        db::Query q(tx);
        q.Add("SELECT DISPONIBLE FROM HABITACION WHERE HABITACION_ = '101'");
        q.Open();
        return q.get<std::string>("DISPONIBLE");
    }
    StaffFixture web_;
};

TEST_F(PoolsStaffTest, CallsReuseOneAttachmentOfEachDatabase) {
    const int primero = Llamar("Adjunto");
    ASSERT_NE(primero, 0);
    EXPECT_EQ(Llamar("Adjunto"), primero);
    EXPECT_EQ(Llamar("Adjunto"), primero);
    // Between calls each database keeps the one idle attachment, and no other.
    EXPECT_EQ(Adjuntos(web_.database()), std::set<int>{primero});
    EXPECT_EQ(Adjuntos(web_.system_database()).size(), 1u);
}

TEST_F(PoolsStaffTest, AnEntryGoneFromTheListIsNotReused) {
    const int viejo = Llamar("Adjunto");
    ASSERT_NE(viejo, 0);
    // The same file under another spelling: a new entry, so a new pool.
    const auto otra = web_.database().parent_path() / "." / web_.database().filename();
    web_.SetListaBD({CommaTextJoin({std::string(StaffFixture::kHotel), "0.0.0.0", otra.string()})});
    const int nuevo = Llamar("Adjunto");
    ASSERT_NE(nuevo, 0);
    EXPECT_NE(nuevo, viejo);
    // The old entry's attachment is gone, not idle in a pool nobody reaches.
    EXPECT_EQ(Adjuntos(web_.database()), std::set<int>{nuevo});
    EXPECT_EQ(Llamar("Adjunto"), nuevo);
}

TEST_F(PoolsStaffTest, AFailedWriteIsRolledBackBeforeItsAttachmentIsReused) {
    ASSERT_EQ(Disponible(), "S");
    const int fallida = Llamar("Escribe", {"true"});
    ASSERT_NE(fallida, 0);
    EXPECT_EQ(Disponible(), "S");
    // The next call gets the same attachment with nothing pending on it.
    EXPECT_EQ(Llamar("Adjunto"), fallida);
    EXPECT_EQ(Disponible(), "S");
    EXPECT_EQ(Llamar("Escribe", {"false"}), fallida);
    EXPECT_EQ(Disponible(), "N");
}

TEST_F(PoolsStaffTest, ParallelSessionsShareThePoolWithoutSharingAnAttachmentAtOnce) {
    constexpr int kSesiones = 6, kLlamadas = 5;
    std::vector<std::vector<int>> ids(kSesiones);
    std::vector<std::thread> hilos;
    for (int i = 0; i < kSesiones; ++i) {
        hilos.emplace_back([&, i] {
            std::string sesion;
            web_.CallIn(sesion, "LoginBDString",
                        {std::string(StaffFixture::kHotel), "", "admin", "admin", ""},
                        StaffFixture::kUsuarioApp);
            for (int k = 0; k < kLlamadas; ++k) {
                auto r = web_.CallIn(sesion, "Adjunto", {""}, StaffFixture::kUsuarioApp);
                ids[i].push_back(r.status == 200 ? r.Result(1).get<int>() : 0);
            }
        });
    }
    for (auto& h : hilos) h.join();
    std::set<int> distintos;
    for (const auto& v : ids) {
        for (int id : v) {
            EXPECT_NE(id, 0);
            distintos.insert(id);
        }
    }
    // Thirty calls, at most one attachment per call running at once.
    EXPECT_LE(distintos.size(), static_cast<size_t>(kSesiones) + 1);
    EXPECT_LE(Adjuntos(web_.database()).size(), static_cast<size_t>(kSesiones) + 1);
}

}  // namespace
}  // namespace vivi::test
