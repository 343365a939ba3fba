// The administrator ends the service's attachments, as administrators do before
// maintenance: DELETE FROM MON$ATTACHMENTS as SYSDBA through the server, again and again,
// while the staff app reads the housekeeping list and saves reservations, a booking engine
// follows a reservation up by its locator and another reads. No call waits on an ended
// attachment: each answers within seconds, a moment after the last kill every call
// answers again, and every write answered as done is stored once (a refused one, never).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config/comma_text.h"
#include "core/db/attachment.h"
#include "core/db/error.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/http/values.h"
#include "proceso.h"
#include "staff/reservas/reserva_mobile_util.h"
#include "support/carpeta_servicio.h"
#include "support/cliente_en_sesion.h"
#include "support/https_client.h"
#include "support/product_db.h"
#include "support/servidor_privado.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

// A firm reservation that the booking engine's follow-ups add deposits to.
constexpr int kReservaSeguida = 9000001;
constexpr const char* kLocalizadorSeguido = "R9000001";

// One call as its client saw it.
struct Llamada {
    std::string que;
    Reloj::time_point inicio;
    Reloj::time_point fin;
    bool bien = false;
    std::string detalle;  // the reply, for a failure's message
};

class ConexionesTerminadas : public testing::Test {
  protected:
    void SetUp() override {
        VIVI_REQUIERE_SERVIDOR_PRIVADO();
        bd_ = servidor_.Datos() / "HOTEL.FDB";
        fs::copy_file(carpeta_.BDHotel(), bd_);
        servidor_.Arrancar();
        Ejecutar(Nombre(bd_),
                 "INSERT INTO RESERVA_VESTORA (RESERVA_, LOCALIZADOR_, NOMBRECLIENTE, "
                 "FECHARESERVA, FECHAIN, FECHAOUT, NDIAS, DEPOSITO, ANULADA) VALUES (9000001, "
                 "'R202601019000001', 'Eva Gil', TIMESTAMP '2026-01-01 12:00:00', "
                 "DATE '2026-06-01', DATE '2026-06-03', 2, 0, 'N')");
        // The staff app's list names the hotel on the server; the product's system database
        // lies in the data folder, reached through the server as the hotel is.
        sistema_ = carpeta_.Datos() / "data" / "VESTORA.SISTEMA.FDB";
        fs::create_directories(sistema_.parent_path());
        fs::copy_file(test::SampleSystemDb(), sistema_);
        test::WriteDatabaseList(sistema_,
                                {CommaTextJoin({"Hotel", servidor_.Host(), bd_.string()})});

        carpeta_.ConCertificado();
        carpeta_.EscribirIni("DB Access", "BD", bd_.string());
        // Always through the server: should the server fall (see below), plain paths wait
        // for it rather than move to the embedded engine and back.
        carpeta_.EscribirIni("DB Access", "AccesoLocal", "Servidor");
        carpeta_.EscribirIni("DB Access", "ServidorLocal", servidor_.Host());
        carpeta_.EscribirIni("DB Access", "IntervaloServidorLocal", "1");
        puerto_ = test::ArrancarEnPuertoLibre(
            proceso_, carpeta_, {"env", "FIREBIRD_LOCK=" + servidor_.Bloqueos().string()});
        ASSERT_TRUE(
            test::EsperarA([this] { return Llamar("GetRegimenesJSON").status == 200; }, 60s))
            << carpeta_.TextoLog();
    }
    void TearDown() override { proceso_.reset(); }  // before its server goes

    std::string Nombre(const fs::path& fichero) const {
        return servidor_.Host() + ":" + fichero.string();
    }
    static db::ConnectParams Sysdba(const std::string& nombre) {
        return {.database = nombre, .password = "qeltravin"};
    }
    // Runs one statement as SYSDBA through the server, committed; gives the rows it changed.
    static uint64_t Ejecutar(const std::string& nombre, const std::string& sql) {
        auto bd = db::Attachment::Attach(Sysdba(nombre));
        db::Transaction tx(bd);
        db::Query q(tx);
        q.Add(sql);
        const uint64_t filas = q.Execute();
        tx.Commit();
        return filas;
    }

    test::HttpsRequest Peticion(const std::string& ruta, const std::string& sesion,
                                const std::string& usuario) const {
        test::HttpsRequest r{.url = "https://127.0.0.1:" + std::to_string(puerto_) +
                                    "/cloud/service/TVivizodOvo/" + ruta,
                             .user = usuario,
                             .timeout_ms = 30000};
        if (!sesion.empty()) r.headers.push_back("Pragma: dssession=" + sesion);
        return r;
    }
    test::HttpsResponse Llamar(const std::string& ruta, const std::string& sesion = "",
                               const std::string& usuario = "web") const {
        return test::HttpsCall(Peticion(ruta, sesion, usuario));
    }
    // A staff session logged in on the hotel as its administrator.
    std::string SesionPersonal() const {
        const std::string sesion = test::SesionDe(Llamar("GetListaBD/", "", "VSMB"));
        const auto r = Llamar("LoginBDString/Hotel/0/admin/admin/x/", sesion, "VSMB");
        EXPECT_EQ(r.body, R"({"result":["x",0]})");
        return sesion;
    }

    // Calls `llamar` on a thread of its own until told to stop; `llamar` gives whether the
    // call succeeded and notes its reply.
    using Cliente = std::function<bool(test::HttpsClient&, int n, std::string& detalle)>;
    void Lanzar(const std::string& que, Cliente llamar) {
        hilos_.emplace_back([this, que, llamar = std::move(llamar)] {
            test::HttpsClient cliente;
            for (int n = 0; !parar_; ++n) {
                Llamada l{.que = que, .inicio = Reloj::now()};
                l.bien = llamar(cliente, n, l.detalle);
                l.fin = Reloj::now();
                std::lock_guard lock(mutex_);
                llamadas_.push_back(std::move(l));
            }
        });
    }
    void Parar() {
        parar_ = true;
        for (auto& h : hilos_) h.join();
        hilos_.clear();
    }

    test::ServidorFirebirdPrivado servidor_;
    test::CarpetaServicio carpeta_;
    fs::path bd_;
    fs::path sistema_;
    int puerto_ = 0;
    std::optional<test::Proceso> proceso_;

    std::atomic<bool> parar_{false};
    std::vector<std::thread> hilos_;
    std::mutex mutex_;
    std::vector<Llamada> llamadas_;
};

// The reply's JSON result, or null.
http::Json Resultado(const test::HttpsResponse& r) {
    const auto json = http::Json::parse(r.body, nullptr, false);
    if (r.status != 200 || json.is_discarded() || !json.contains("result")) return nullptr;
    return json["result"];
}

std::string Detalle(const test::HttpsResponse& r) {
    return r.status == 0 ? "no answer: " + r.error
                         : std::to_string(r.status) + " " + r.body.substr(0, 300);
}

TEST_F(ConexionesTerminadas,
       CallsOnAttachmentsTheAdministratorEndsAnswerAtOnceAndWritesAreStoredOnce) {
    // Staff readers of the housekeeping list, each in a session of its own.
    for (int i = 0; i < 2; ++i) {
        const std::string sesion = SesionPersonal();
        Lanzar("staff read", [this, sesion](test::HttpsClient& c, int, std::string& detalle) {
            const auto r = c.Call(Peticion("GetHabitacionesGobernantaJSON//", sesion, "VSMB"));
            detalle = Detalle(r);
            const auto res = Resultado(r);
            return res.is_array() && res.size() == 2 && res[0] == "" && res[1].size() > 0;
        });
    }
    // A staff saver: each reservation a night of its own, named for the call.
    std::mutex guardadosMutex;
    std::map<std::string, bool> guardados;  // holder -> answered as saved
    {
        const std::string sesion = SesionPersonal();
        Lanzar("staff save", [&, sesion](test::HttpsClient& c, int n, std::string& detalle) {
            http::Json datos =
                test::ReservaMobile(test::DiaFuturo(300 + n), test::DiaFuturo(301 + n));
            const std::string titular = "Guardado " + std::to_string(n);
            datos["TITULAR"] = titular;
            auto peticion = Peticion("%22GuardarReservaMobile%22/", sesion, "VSMB");
            peticion.method = "POST";
            peticion.body = http::Json{{"_parameters", http::Json::array({datos, ""})}}.dump();
            const auto r = c.Call(peticion);
            detalle = Detalle(r);
            const auto res = Resultado(r);
            const bool bien = res.is_array() && res.size() == 2 && res[0] == "" && res[1] == true;
            std::lock_guard lock(guardadosMutex);
            guardados[titular] = bien;
            return bien;
        });
    }
    // A booking engine adding deposits to a reservation by its locator, each of its own amount.
    std::mutex depositosMutex;
    std::map<int, bool> depositos;  // amount -> answered as added
    Lanzar("follow-up", [&](test::HttpsClient& c, int n, std::string& detalle) {
        const int importe = n + 1;
        const auto r =
            c.Call(Peticion("AnadirDepositoReservaWeb/" + std::string(kLocalizadorSeguido) + "/" +
                                std::to_string(importe) + "/x/false/",
                            "", "web"));
        detalle = Detalle(r);
        const auto res = Resultado(r);
        const bool bien = res.is_array() && !res.empty() && res[0] == kReservaSeguida;
        std::lock_guard lock(depositosMutex);
        depositos[importe] = bien;
        return bien;
    });
    Lanzar("web read", [this](test::HttpsClient& c, int, std::string& detalle) {
        const auto r = c.Call(Peticion("GetRegimenesJSON/", "", "web"));
        detalle = Detalle(r);
        return r.status == 200 && r.body.find("REGIMEN") != std::string::npos;
    });

    // The administrator, every 1.5 s for six: every attachment to the hotel but its own.
    // Firebird 3.0.11 itself sometimes crashes under kills while attachments are busy (seen
    // without the service too); its guard then starts it again, and so does the test: the
    // service is then back within its look-up interval.
    std::this_thread::sleep_for(1s);
    uint64_t terminadas = 0;
    Reloj::time_point ultima;
    auto unMomento = 2s;
    const auto reiniciarSiCayo = [&] {
        try {
            Ejecutar(Nombre(bd_), "UPDATE RDB$DATABASE SET RDB$DESCRIPTION = NULL WHERE 1 = 0");
        } catch (const db::DbError& e) {
            std::cout << "the Firebird server fell (" << e.what() << "); started again\n";
            servidor_.Parar();
            servidor_.Arrancar();
            unMomento = 6s;
            ultima = Reloj::now();
        }
    };
    for (int vez = 0; vez < 6; ++vez) {
        std::this_thread::sleep_for(1500ms);
        try {
            terminadas += Ejecutar(
                Nombre(bd_),
                "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
            unMomento = 2s;
            ultima = Reloj::now();
        } catch (const db::DbError&) {
            reiniciarSiCayo();
        }
    }
    std::this_thread::sleep_for(500ms);
    reiniciarSiCayo();
    std::this_thread::sleep_for(unMomento + 3s);
    Parar();
    EXPECT_GT(terminadas, 0u);

    // Every call answered within seconds, and every one begun a moment after the last
    // kill succeeded.
    const auto despues = ultima + unMomento;
    std::map<std::string, int> tras;
    auto masLarga = 0ms;
    for (const Llamada& l : llamadas_) {
        const auto duracion =
            std::chrono::duration_cast<std::chrono::milliseconds>(l.fin - l.inicio);
        masLarga = std::max(masLarga, duracion);
        EXPECT_LT(duracion, 8s) << l.que << ": " << l.detalle;
        if (l.inicio < despues) continue;
        ++tras[l.que];
        EXPECT_TRUE(l.bien)
            << l.que << " begun "
            << std::chrono::duration_cast<std::chrono::milliseconds>(l.inicio - ultima).count()
            << " ms after the last kill: " << l.detalle;
    }
    for (const char* que : {"staff read", "staff save", "follow-up", "web read"}) {
        EXPECT_GT(tras[que], 0) << que;
    }
    std::cout << llamadas_.size() << " calls, the longest " << masLarga.count() << " ms, "
              << terminadas << " attachments ended\n";

    // Each write answered as done stored once; each refused, never.
    auto bd = db::Attachment::Attach(Sysdba(Nombre(bd_)));
    db::Transaction tx(bd);
    std::map<std::string, int> porTitular;
    {
        db::Query q(tx);
        q.Add(
            "SELECT NOMBRECLIENTE FROM RESERVA_VESTORA WHERE NOMBRECLIENTE STARTING WITH 'Guardado "
            "'");
        for (q.Open(); !q.Eof(); q.Next()) ++porTitular[q.FieldByIndex(0).AsString()];
    }
    int guardadasBien = 0;
    for (const auto& [titular, bien] : guardados) {
        EXPECT_EQ(porTitular[titular], bien ? 1 : 0) << titular;
        guardadasBien += bien;
    }
    std::map<int, int> porImporte;
    {
        db::Query q(tx);
        q.Add("SELECT IMPORTE FROM DEPOSITO WHERE RESERVA_ = :R");
        q.SetInteger("R", kReservaSeguida);
        for (q.Open(); !q.Eof(); q.Next())
            ++porImporte[static_cast<int>(q.FieldByIndex(0).AsFloat())];
    }
    int depositosBien = 0;
    for (const auto& [importe, bien] : depositos) {
        EXPECT_EQ(porImporte[importe], bien ? 1 : 0) << importe;
        depositosBien += bien;
    }
    EXPECT_GT(guardadasBien, 0);
    EXPECT_GT(depositosBien, 0);
}

}  // namespace
}  // namespace vivi
