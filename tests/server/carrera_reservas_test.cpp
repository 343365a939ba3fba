// Many booking engines saving, modifying and cancelling on a few rooms at once, while the
// desk cancels some of what they booked: afterwards no room is sold twice for a night, no
// type is sold beyond its rooms, and every answer a client got matches what the database
// holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/http/method_table.h"
#include "webres/guardar/guardar_reserva.h"
#include "webres/guardar/reservas_web.h"
#include "webres/metodos_reservas.h"
#include "webres/metodos_reservas_cliente.h"
#include "webres/modificar/modificar_reserva.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
using test::Cab;
using test::Det;
using test::Lista;

// Kept short: the whole run, both modes, also runs under ThreadSanitizer in CI.
constexpr auto kDuracion = 4s;
constexpr int kMotores = 8;
// June 2026: nine nights, so stays of one to three nights keep running into each other.
constexpr int kPrimerDia = 1;
constexpr int kNoches = 9;
const std::string kError(webres::kErrorGuardarReserva);
const std::string kErrorModificar(webres::kErrorModificarReserva);
const char* const kTipos[] = {"DOB", "IND", "SUI"};

std::string DiaJunio(int dia) {
    char t[16];
    std::snprintf(t, sizeof t, "2026-06-%02d", dia);
    return t;
}

// What one save sent and what it was answered.
struct Intento {
    std::vector<Det> detalles;
    std::string respuesta;
};

// One reservation an engine saved, as its answers say the database must hold it.
struct Reserva {
    std::string localizador;
    int numero = 0;
    std::vector<Det> lineas;  // of the save, or of the last modification answered as done
    std::string titular;      // the last modification's holder; empty while none was done
    int modificadas = 0;
    int rechazadas = 0;
    bool anulada = false;  // answered "RESERVA ANULADA--" (the desk may cancel it too)
};

struct Modo {
    const char* nombre;
    bool firme;
};

class CarreraReservas : public testing::TestWithParam<Modo> {
  protected:
    void SetUp() override {
        test::HoyUnoDeMayo();
        if (GetParam().firme) {
            web.SetIni("Reservas", "AsignarHabitacion", "1");
            for (const char* clave : {"101  (Doble)", "102  (Doble)", "103  (Doble)",
                                      "104  (Doble)", "201  (Ind)", "202  (Ind)", "301  (Sui)"}) {
                web.SetIni("NumerosHabitaciones", clave, "1");
            }
        }
        http::MethodTable t;
        webres::RegistrarMetodosReservas(t);
        webres::RegistrarMetodosReservasCliente(t);
        web.Publish(std::move(t));
        web.Start();
    }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }

    const char* Tipo() const { return GetParam().firme ? "FIRME" : "SINH"; }

    std::vector<Det> Detalles(std::mt19937& azar) {
        std::vector<Det> detalles;
        const int lineas = 1 + static_cast<int>(azar() % 2);
        for (int n = 0; n < lineas; ++n) {
            Det d;
            d.habitacion = kTipos[azar() % 3];
            const int entrada = kPrimerDia + static_cast<int>(azar() % (kNoches - 1));
            const int noches = 1 + static_cast<int>(azar() % 3);
            d.entrada = DiaJunio(entrada);
            d.salida = DiaJunio(std::min(entrada + noches, kPrimerDia + kNoches));
            detalles.push_back(d);
        }
        return detalles;
    }

    static std::string Respuesta(const test::WebReply& r) {
        return r.status == 200 && r.json.is_object()
                   ? r.Result(0).get<std::string>()
                   : "<" + std::to_string(r.status) + "> " + r.body + r.error;
    }

    // The number the booking engine learns from the reservation list.
    int Numero(db::Attachment& att, const std::string& localizador) {
        db::Transaction tx(att);
        db::Query q(tx);
        q.Add(GetParam().firme ? "SELECT RESERVA_ FROM RESERVA_VESTORA WHERE LOCALIZADOR_=:LOC"
                               : "SELECT RESERVAPROV_ FROM RESERVA_PROVISIONAL "
                                 "WHERE LOCALIZADOR_=:LOC");
        q.SetString("LOC", localizador);
        q.Open();
        return q.Eof() ? 0 : q.FieldByIndex(0).AsInteger();
    }

    void Guardar(std::mt19937& azar, std::string& sesion, db::Attachment& att,
                 std::vector<Reserva>& mias) {
        Intento i;
        i.detalles = Detalles(azar);
        i.respuesta =
            Respuesta(web.CallIn(sesion, "GuardarReserva", {Cab().Texto(), "", Lista(i.detalles)}));
        if (i.respuesta != kError && i.respuesta.size() == 16) {
            mias.push_back(Reserva{.localizador = i.respuesta,
                                   .numero = Numero(att, i.respuesta),
                                   .lineas = i.detalles});
        }
        std::lock_guard lock(mu_);
        intentos_.push_back(std::move(i));
    }

    // New lines and a holder of its own, so a refused one shows if it left anything.
    void Modificar(std::mt19937& azar, std::string& sesion, Reserva& r, int n) {
        const std::vector<Det> lineas = Detalles(azar);
        Cab c;
        c.titular = "Cambio " + std::to_string(n);
        const std::string cabecera =
            test::Unir({c.titular, c.telefono, c.fecha, c.deposito, c.plazo, c.importe});
        const std::string respuesta = Respuesta(
            web.CallIn(sesion, "ModificarReserva",
                       {std::to_string(r.numero), r.localizador, Tipo(), cabecera, Lista(lineas)}));
        if (respuesta == r.localizador) {
            r.lineas = lineas;
            r.titular = c.titular;
            ++r.modificadas;
        } else {
            EXPECT_EQ(respuesta, kErrorModificar) << r.localizador;
            ++r.rechazadas;
        }
    }

    void Anular(std::string& sesion, Reserva& r) {
        const std::string respuesta = Respuesta(
            web.CallIn(sesion, "AnularReserva",
                       {Tipo(), std::to_string(r.numero), "7", "25", "2026-06-01", "2026-06-03"}));
        // A month before arrival a notice of seven days owes nothing. The desk cancelling
        // the same row at that moment is an update conflict: refused, and nothing written.
        r.anulada = respuesta.starts_with("RESERVA ANULADA--");
        if (!r.anulada) EXPECT_EQ(respuesta, webres::kErrorAnularReserva) << r.localizador;
    }

    // One booking engine: its own session; saves of one or two lines, and changes or
    // cancellations of what it booked, until the time is up.
    void Motor(unsigned semilla, const std::atomic<bool>& fin) {
        std::mt19937 azar(semilla);
        std::string sesion;
        auto att = web.Attach();
        std::vector<Reserva> mias;
        std::vector<size_t> vivas;
        for (int n = 0; !fin.load(); ++n) {
            vivas.clear();
            for (size_t k = 0; k < mias.size(); ++k)
                if (!mias[k].anulada && mias[k].numero > 0) vivas.push_back(k);
            const unsigned que = azar() % 8;
            if (vivas.empty() || que < 4) {
                Guardar(azar, sesion, att, mias);
            } else if (que < 7) {
                Modificar(azar, sesion, mias[vivas[azar() % vivas.size()]], n);
            } else {
                Anular(sesion, mias[vivas[azar() % vivas.size()]]);
            }
        }
        std::lock_guard lock(mu_);
        for (auto& r : mias) reservas_.push_back(std::move(r));
    }

    // The desk cancels a live reservation now and then, so rooms come free again and the
    // engines keep meeting each other on them.
    void Recepcion(const std::atomic<bool>& fin) {
        const std::string_view anular =
            GetParam().firme
                ? "UPDATE RESERVA_VESTORA SET ANULADA='S' WHERE RESERVA_ = (SELECT MIN(RESERVA_) "
                  "FROM RESERVA_VESTORA WHERE ANULADA IS DISTINCT FROM 'S' AND RESERVA_ > 2)"
                : "UPDATE RESERVA_PROVISIONAL SET ANULADA='S' WHERE RESERVAPROV_ = (SELECT "
                  "MIN(RESERVAPROV_) FROM RESERVA_PROVISIONAL WHERE ANULADA IS DISTINCT FROM 'S' "
                  "AND RESERVAPROV_ > 1)";
        auto att = web.Attach();
        while (!fin.load()) {
            std::this_thread::sleep_for(150ms);
            try {
                db::Transaction tx(att);
                db::Query q(tx);
                q.Add(anular);
                q.Execute();
                tx.Commit();
            } catch (const std::exception&) {
                // An update conflict with a save in flight: the next round tries again.
            }
        }
    }

    void Correr() {
        std::atomic<bool> fin{false};
        std::vector<std::thread> hilos;
        for (int m = 0; m < kMotores; ++m) {
            hilos.emplace_back([this, m, &fin] { Motor(1234u + static_cast<unsigned>(m), fin); });
        }
        hilos.emplace_back([this, &fin] { Recepcion(fin); });
        std::this_thread::sleep_for(kDuracion);
        fin = true;
        for (auto& h : hilos) h.join();
    }

    long long Contar(std::string_view sql,
                     const std::vector<std::pair<std::string, double>>& fechas = {},
                     const std::vector<std::pair<std::string, std::string>>& textos = {}) {
        auto att = web.Attach();
        db::Transaction tx(att);
        db::Query q(tx);
        q.Add(sql);
        for (const auto& [n, v] : fechas) q.SetDate(n, v);
        for (const auto& [n, v] : textos) q.SetString(n, v);
        q.Open();
        return q.FieldByIndex(0).AsInt64();
    }

    test::WebFixture web;
    std::mutex mu_;
    std::vector<Intento> intentos_;
    std::vector<Reserva> reservas_;
};

// Two live firm lines on one room whose stays share a night, or a live line on a
// blocked room.
constexpr std::string_view kHabitacionDobleVendida =
    "SELECT COUNT(*) FROM DETALLERESERVA_VESTORA A "
    "JOIN RESERVA_VESTORA RA ON RA.RESERVA_=A.RESERVA_ AND RA.ANULADA IS DISTINCT FROM 'S' "
    "JOIN DETALLERESERVA_VESTORA B ON B.HABITACION_=A.HABITACION_ "
    "  AND B.RDB$DB_KEY<>A.RDB$DB_KEY "
    "  AND A.FECHAIN<B.FECHAOUT AND B.FECHAIN<A.FECHAOUT "
    "JOIN RESERVA_VESTORA RB ON RB.RESERVA_=B.RESERVA_ AND RB.ANULADA IS DISTINCT FROM 'S'";
constexpr std::string_view kHabitacionBloqueadaVendida =
    "SELECT COUNT(*) FROM DETALLERESERVA_VESTORA A "
    "JOIN RESERVA_VESTORA RA ON RA.RESERVA_=A.RESERVA_ AND RA.ANULADA IS DISTINCT FROM 'S' "
    "JOIN BLOQUEO_HABITACION B ON B.HABITACION_=A.HABITACION_ "
    "  AND A.FECHAIN<B.FECHA_FIN AND B.FECHA_INI<A.FECHAOUT";
// Rooms of a type taken on one night: firm lines, blocks and provisional lines without a
// room, all live; against the rooms of the type (the sample allows no overbooking).
constexpr std::string_view kOcupadasNoche =
    "SELECT (SELECT COUNT(*) FROM DETALLERESERVA_VESTORA D JOIN RESERVA_VESTORA R "
    "  ON R.RESERVA_=D.RESERVA_ AND R.ANULADA IS DISTINCT FROM 'S' "
    "  JOIN HABITACION H ON H.HABITACION_=D.HABITACION_ "
    "  WHERE H.TIPOHAB_=:TIPO AND D.FECHAIN<=:NOCHE AND D.FECHAOUT>:NOCHE) "
    "+ (SELECT COUNT(*) FROM BLOQUEO_HABITACION B JOIN HABITACION H "
    "  ON H.HABITACION_=B.HABITACION_ WHERE H.TIPOHAB_=:TIPO AND B.FECHA_INI<=:NOCHE "
    "  AND B.FECHA_FIN>:NOCHE) "
    "+ (SELECT COUNT(*) FROM DETALLERESERVA_PROVISIONAL D JOIN RESERVA_PROVISIONAL R "
    "  ON R.RESERVAPROV_=D.RESERVAPROV_ AND R.ANULADA IS DISTINCT FROM 'S' "
    "  WHERE D.HABITACION_ IS NULL AND D.TIPOHAB_=:TIPO AND D.FECHAIN<=:NOCHE "
    "  AND D.FECHAOUT>:NOCHE) "
    "- (SELECT COUNT(*) FROM HABITACION WHERE TIPOHAB_=:TIPO) FROM RDB$DATABASE";
// The lines of one reservation by number, as type and stay, in a fixed order.
constexpr std::string_view kLineasProvisional =
    "SELECT TIPOHAB_ AS TIPO, CAST(FECHAIN AS VARCHAR(10)) AS ENTRADA, "
    "CAST(FECHAOUT AS VARCHAR(10)) AS SALIDA FROM DETALLERESERVA_PROVISIONAL "
    "WHERE RESERVAPROV_=:NUMERO ORDER BY 1, 2, 3";
constexpr std::string_view kLineasFirmes =
    "SELECT H.TIPOHAB_ AS TIPO, CAST(D.FECHAIN AS VARCHAR(10)) AS ENTRADA, "
    "CAST(D.FECHAOUT AS VARCHAR(10)) AS SALIDA FROM DETALLERESERVA_VESTORA D "
    "JOIN HABITACION H ON H.HABITACION_=D.HABITACION_ WHERE D.RESERVA_=:NUMERO ORDER BY 1, 2, 3";
constexpr std::string_view kCabeceraProvisional =
    "SELECT LOCALIZADOR_, TITULAR, ANULADA FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_=:NUMERO";
constexpr std::string_view kCabeceraFirme =
    "SELECT LOCALIZADOR_, NOMBRECLIENTE, ANULADA FROM RESERVA_VESTORA WHERE RESERVA_=:NUMERO";
constexpr std::string_view kCabecerasWeb =
    "SELECT (SELECT COUNT(*) FROM RESERVA_VESTORA WHERE RESERVA_>2) "
    "+ (SELECT COUNT(*) FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_>1) FROM RDB$DATABASE";
constexpr std::string_view kLineasWeb =
    "SELECT (SELECT COUNT(*) FROM DETALLERESERVA_VESTORA WHERE RESERVA_>2) "
    "+ (SELECT COUNT(*) FROM DETALLERESERVA_PROVISIONAL WHERE RESERVAPROV_>1) "
    "FROM RDB$DATABASE";

std::string Linea(const std::string& tipo, const std::string& entrada, const std::string& salida) {
    return tipo + " " + entrada + " " + salida;
}

TEST_P(CarreraReservas, NoRoomIsSoldTwiceAndEveryAnswerMatchesTheDatabase) {
    Correr();

    // The run met every outcome, or it proved nothing about the race.
    size_t guardadas = 0;
    for (const auto& i : intentos_) {
        if (i.respuesta == kError) continue;
        ASSERT_EQ(i.respuesta.size(), 16u) << "not a locator: " << i.respuesta;
        ++guardadas;
    }
    EXPECT_GT(guardadas, 0u);
    EXPECT_GT(intentos_.size() - guardadas, 0u) << "no save was refused";
    ASSERT_EQ(reservas_.size(), guardadas);

    // Each reservation holds exactly the lines of its last answered write: the save, or
    // the last modification answered as done; a refused modification changed nothing,
    // the holder included, and an answered cancellation is there.
    auto att = web.Attach();
    db::Transaction tx(att);
    size_t lineas = 0;
    int modificadas = 0, rechazadas = 0, anuladas = 0;
    for (const auto& r : reservas_) {
        ASSERT_GT(r.numero, 0) << r.localizador;
        std::vector<std::string> esperadas;
        for (const auto& d : r.lineas)
            esperadas.push_back(Linea(d.habitacion, d.entrada, d.salida));
        std::sort(esperadas.begin(), esperadas.end());
        std::vector<std::string> guardadas_bd;
        db::Query q(tx);
        q.Add(GetParam().firme ? kLineasFirmes : kLineasProvisional);
        q.SetInteger("NUMERO", r.numero);
        for (q.Open(); !q.Eof(); q.Next()) {
            guardadas_bd.push_back(Linea(q.get<std::string>("TIPO"), q.get<std::string>("ENTRADA"),
                                         q.get<std::string>("SALIDA")));
        }
        EXPECT_EQ(guardadas_bd, esperadas) << r.localizador;
        lineas += r.lineas.size();

        db::Query c(tx);
        c.Add(GetParam().firme ? kCabeceraFirme : kCabeceraProvisional);
        c.SetInteger("NUMERO", r.numero);
        c.Open();
        ASSERT_FALSE(c.Eof()) << r.localizador;
        EXPECT_EQ(c.FieldByIndex(0).AsString(), r.localizador);
        const std::string titular = c.FieldByIndex(1).AsString();
        if (r.modificadas > 0) {
            EXPECT_EQ(titular, r.titular) << r.localizador;
        } else {
            EXPECT_FALSE(titular.starts_with("Cambio ")) << r.localizador << ": " << titular;
        }
        if (r.anulada) EXPECT_EQ(c.FieldByIndex(2).AsString(), "S") << r.localizador;
        modificadas += r.modificadas;
        rechazadas += r.rechazadas;
        anuladas += r.anulada ? 1 : 0;
    }
    EXPECT_GT(modificadas, 0);
    EXPECT_GT(rechazadas, 0) << "no modification was refused";
    EXPECT_GT(anuladas, 0);
    // Refused saves left nothing: the database holds exactly the answered ones.
    EXPECT_EQ(Contar(kCabecerasWeb), static_cast<long long>(guardadas));
    EXPECT_EQ(Contar(kLineasWeb), static_cast<long long>(lineas));

    EXPECT_EQ(Contar(kHabitacionDobleVendida), 0);
    EXPECT_EQ(Contar(kHabitacionBloqueadaVendida), 0);
    for (const char* tipo : kTipos) {
        for (int dia = kPrimerDia; dia < kPrimerDia + kNoches; ++dia) {
            EXPECT_LE(
                Contar(kOcupadasNoche, {{"NOCHE", EncodeDate(2026, 6, dia)}}, {{"TIPO", tipo}}), 0)
                << tipo << " on " << dia << " June";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modos, CarreraReservas,
                         testing::Values(Modo{"Provisional", false}, Modo{"Firm", true}),
                         [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
}  // namespace vivi
