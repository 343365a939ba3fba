#include "core/db/local_server.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/db/error.h"
#include "core/db/pool.h"
#include "db_fixture.h"
#include "support/esperar.h"
#include "support/recording_logger.h"
#include "support/servidor_privado.h"

namespace vivi::db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::EsperarA;

int PaginasCache(Attachment& attachment) {
    Transaction tr(attachment);
    Query q(tr);
    q.Add("SELECT MON$PAGE_BUFFERS AS N FROM MON$DATABASE");
    q.Open();
    return q.get<int>("N");
}

bool PorTcp(Attachment& attachment) {
    Transaction tr(attachment);
    Query q(tr);
    q.Add("SELECT MON$REMOTE_PROTOCOL AS P FROM MON$ATTACHMENTS");
    q.Add("WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    q.Open();
    return q.get<std::string>("P").rfind("TCP", 0) == 0;
}

size_t Lineas(const test::RecordingLogger& log, const std::string& parte) {
    size_t n = 0;
    for (const auto& linea : log.service()) n += linea.texto.find(parte) != std::string::npos;
    return n;
}

enum class Via { kEmbebido, kServidor, kFalla };

struct Caso {
    const char* nombre;
    LocalAccess acceso;
    bool responde;    // a server listens where the host says
    bool puedeAbrir;  // the server's user can open the file
    Via via;
    const char* eleccion;  // the line that says the choice
};

// How a plain path is reached, for each setting, with and without a server, and with a
// file the server cannot open; the page cache asked for still sizes the embedded one.
TEST(LocalServer, APlainPathGoesThroughTheServerWhereOneAnswersAndEmbeddedElsewhere) {
    VIVI_REQUIERE_SERVIDOR_FIREBIRD();
    test::CarpetaServidorFirebird carpeta;
    const fs::path delServidor =
        carpeta.Copia(test::MakeDatabaseFromSql(kTestSchema), "abierta.fdb");
    const fs::path privada = test::MakeDatabaseFromSql(kTestSchema);  // a folder of ours only
    constexpr int kPaginas = 333;

    const std::vector<Caso> casos = {
        {"automatic, no server", LocalAccess::kAutomatic, false, true, Via::kEmbebido,
         "Acceso a bases de datos locales: motor embebido (automático: ningún servidor Firebird "
         "responde en localhost/1; se vuelve a buscar cada 5 s)"},
        {"automatic, server", LocalAccess::kAutomatic, true, true, Via::kServidor,
         "Acceso a bases de datos locales: servidor Firebird de localhost (automático: el "
         "servidor responde)"},
        {"automatic, the server cannot open the file", LocalAccess::kAutomatic, true, false,
         Via::kEmbebido, "servidor Firebird de localhost (automático"},
        {"always embedded", LocalAccess::kEmbedded, true, true, Via::kEmbebido,
         "Acceso a bases de datos locales: motor embebido (siempre)"},
        {"always the server", LocalAccess::kServer, true, true, Via::kServidor,
         "Acceso a bases de datos locales: servidor Firebird de localhost (siempre)"},
        {"always the server, which cannot open the file", LocalAccess::kServer, true, false,
         Via::kFalla, "servidor Firebird de localhost (siempre)"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        test::RecordingLogger log;
        LocalServerSettings ajustes;
        ajustes.access = caso.acceso;
        ajustes.host = caso.responde ? "localhost" : "localhost/1";
        ajustes.password = "qeltravin";
        ajustes.log = &log;
        const auto configurado = LocalServer::Process().Configure(ajustes);
        EXPECT_EQ(Lineas(log, caso.eleccion), 1u) << testing::PrintToString(log.service());

        ConnectParams params = test::TestConnect(caso.puedeAbrir ? delServidor : privada);
        params.password = "qeltravin";
        params.page_buffers = kPaginas;
        if (caso.via == Via::kFalla) {
            EXPECT_THROW(Attachment::Attach(params), DbError);
            continue;
        }
        for (int vez = 0; vez < 2; ++vez) {
            auto bd = Attachment::Attach(params);
            const bool embebido = caso.via == Via::kEmbebido;
            EXPECT_EQ(bd.embedded(), embebido);
            EXPECT_EQ(PorTcp(bd), !embebido);
            if (embebido) EXPECT_EQ(PaginasCache(bd), kPaginas);
        }
        // A file the server answers for but cannot open: the reason, once.
        const std::string rechazo = "el servidor Firebird de localhost no puede abrir " +
                                    params.database +
                                    "; se abre con el motor embebido. Motivo: I/O error";
        EXPECT_EQ(Lineas(log, rechazo), caso.responde && !caso.puedeAbrir ? 1u : 0u)
            << testing::PrintToString(log.service());
    }
    EXPECT_FALSE(LocalServer::Process().ThroughServer());  // the handles put it back
}

// The line of a refusal that may be ours, up to its reason.
std::string Reintento(const std::string& host, const fs::path& bd) {
    return "Acceso a bases de datos locales: el servidor Firebird de " + host + " no pudo abrir " +
           bd.string() +
           " mientras este servicio la tenía abierta con el motor embebido; se "
           "vuelve a intentar en cuanto la suelte. Motivo: ";
}

// A server that starts while the process holds the file with an attachment no subscriber
// lets go (a push's, waiting on the network): the move's drain times out and the server
// refuses the file. The calls go on embedded meanwhile without waiting for it, and once
// that attachment goes the file is served within an interval or two.
TEST(LocalServer, AFileRefusedWhileTheProcessHeldItIsServedOnceItsHolderGoes) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    // It shares this process's lock folder, as the engines of one machine do: it sees what
    // the embedded engine holds.
    test::ServidorFirebirdPrivado servidor(test::CarpetaBloqueosPruebas());
    const fs::path hotel = servidor.Datos() / "hotel.fdb";
    fs::copy_file(test::MakeDatabaseFromSql(kTestSchema), hotel);
    test::RecordingLogger log;
    LocalServerSettings ajustes;
    ajustes.access = LocalAccess::kAutomatic;
    ajustes.host = servidor.Host();
    ajustes.recheck = 100ms;
    ajustes.drain_wait = 2s;
    ajustes.password = "qeltravin";
    ajustes.log = &log;
    const auto configurado = LocalServer::Process().Configure(ajustes);
    ConnectParams params = test::TestConnect(hotel);
    params.password = "qeltravin";
    AttachmentPool pool(params, 4);
    std::atomic<int> sueltas{0};
    const auto suscrito = LocalServer::Process().OnMove([&] {
        pool.ReleaseAll();
        ++sueltas;
    });

    std::optional<Attachment> envio(Attachment::Attach(params));
    ASSERT_TRUE(envio->embedded());
    servidor.Arrancar();
    ASSERT_TRUE(EsperarA([] { return LocalServer::Process().ThroughServer(); }, 10s));
    EXPECT_TRUE(pool.Acquire()->embedded());
    ASSERT_TRUE(EsperarA([&] { return Lineas(log, Reintento(servidor.Host(), hotel)) == 1; }, 5s))
        << testing::PrintToString(log.service());

    // Ten intervals with the push still on: no call waits for a drain, and the pool is
    // told to let go once more (its own part of the hold), not at every interval.
    auto masLenta = 0ms;
    for (const auto fin = std::chrono::steady_clock::now() + 1s;
         std::chrono::steady_clock::now() < fin;) {
        const auto inicio = std::chrono::steady_clock::now();
        EXPECT_TRUE(pool.Acquire()->embedded());
        masLenta = std::max(masLenta, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - inicio));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_LT(masLenta, ajustes.drain_wait / 2);
    EXPECT_EQ(sueltas, 2);

    envio.reset();
    EXPECT_TRUE(EsperarA([&] { return !pool.Acquire()->embedded(); }, 2s));
    ConnectParams porElServidor = params;
    porElServidor.database = servidor.Host() + ":" + hotel.string();
    EXPECT_NO_THROW(Attachment::Attach(porElServidor));
    EXPECT_EQ(Lineas(log, "no puede abrir"), 0u) << testing::PrintToString(log.service());
    EXPECT_EQ(Lineas(log, "no pudo abrir"), 1u);
}

// A file the server could not open when first asked (not there yet: the service's first
// start creates its own database embedded) and that the server holds as a call attaches
// (a look finding that it opens it now): the call is served through the server rather
// than failing on the lock that the server's engine holds.
TEST(LocalServer, AFileTheServerRefusedAndNowHoldsIsServedThroughItAtTheNextAttach) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    test::ServidorFirebirdPrivado servidor(test::CarpetaBloqueosPruebas());
    servidor.Arrancar();
    const fs::path nueva = servidor.Datos() / "nueva.fdb";
    test::RecordingLogger log;
    LocalServerSettings ajustes;
    ajustes.access = LocalAccess::kAutomatic;
    ajustes.host = servidor.Host();
    ajustes.recheck = 1h;  // one look at once after the refusal, then none in this test
    ajustes.password = "qeltravin";
    ajustes.log = &log;
    const auto configurado = LocalServer::Process().Configure(ajustes);
    ASSERT_TRUE(EsperarA([] { return LocalServer::Process().ThroughServer(); }, 10s));
    ConnectParams params = test::TestConnect(nueva);
    params.password = "qeltravin";
    params.remember_failure = false;  // the failure to open it is not answered from memory

    EXPECT_THROW(Attachment::Attach(params), DbError);
    ASSERT_EQ(Lineas(log, "no puede abrir " + nueva.string()), 1u)
        << testing::PrintToString(log.service());
    std::this_thread::sleep_for(1s);  // the look right after the refusal, still no file
    fs::copy_file(test::MakeDatabaseFromSql(kTestSchema), nueva);
    ConnectParams porElServidor = params;
    porElServidor.database = servidor.Host() + ":" + nueva.string();
    const Attachment delServidor = Attachment::Attach(porElServidor);

    const Attachment llamada = Attachment::Attach(params);
    EXPECT_FALSE(llamada.embedded());
}

// Attachments opened by several calls at once.
int EmbebidasAUnTiempo(const ConnectParams& params) {
    constexpr int kHilos = 8;
    std::atomic<int> embebidas{0};
    std::latch salida(kHilos);
    std::vector<std::thread> hilos;
    for (int i = 0; i < kHilos; ++i) {
        hilos.emplace_back([&] {
            salida.arrive_and_wait();
            embebidas += Attachment::Attach(params).embedded();
        });
    }
    for (auto& hilo : hilos) hilo.join();
    return embebidas;
}

// A file the server's user cannot open, which the process held when the server first
// tried it, and which calls open at once: its reason is the file's own, logged once
// however many calls and looks meet it, and the pools are never told to let go for it.
TEST(LocalServer, AFileTheServerCannotOpenStaysEmbeddedWithOneLineAndNoReleaseAtEachLook) {
    VIVI_REQUIERE_SERVIDOR_FIREBIRD();
    const fs::path privada = test::MakeDatabaseFromSql(kTestSchema);
    ConnectParams params = test::TestConnect(privada);
    params.password = "qeltravin";
    std::optional<Attachment> envio(Attachment::Attach(params));  // before the choice
    ASSERT_TRUE(envio->embedded());
    test::RecordingLogger log;
    LocalServerSettings ajustes;
    ajustes.access = LocalAccess::kAutomatic;
    ajustes.recheck = 100ms;
    ajustes.password = "qeltravin";
    ajustes.log = &log;
    const auto configurado = LocalServer::Process().Configure(ajustes);
    std::atomic<int> sueltas{0};
    const auto suscrito = LocalServer::Process().OnMove([&] { ++sueltas; });

    EXPECT_EQ(EmbebidasAUnTiempo(params), 8);
    const std::string rechazo = "el servidor Firebird de localhost no puede abrir " +
                                privada.string() + "; se abre con el motor embebido. Motivo: ";
    ASSERT_TRUE(EsperarA([&] { return Lineas(log, rechazo) == 1; }, 5s))
        << testing::PrintToString(log.service());
    envio.reset();
    for (int ronda = 0; ronda < 5; ++ronda) {
        EXPECT_EQ(EmbebidasAUnTiempo(params), 8);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(sueltas, 0);
    EXPECT_EQ(Lineas(log, rechazo), 1u);
    EXPECT_EQ(Lineas(log, "no pudo abrir"), 0u);
}

// A copy of the test schema among the private server's files.
fs::path HotelDe(const test::ServidorFirebirdPrivado& servidor) {
    const fs::path hotel = servidor.Datos() / "hotel.fdb";
    fs::copy_file(test::MakeDatabaseFromSql(kTestSchema), hotel);
    return hotel;
}

// Automatic access through the private server, logged to `log`.
LocalServerSettings Automatico(const test::ServidorFirebirdPrivado& servidor,
                               std::chrono::milliseconds recheck, test::RecordingLogger& log) {
    LocalServerSettings ajustes;
    ajustes.access = LocalAccess::kAutomatic;
    ajustes.host = servidor.Host();
    ajustes.recheck = recheck;
    ajustes.password = "qeltravin";
    ajustes.log = &log;
    return ajustes;
}

// A server that refuses the service's login (as one does for a moment while it stops:
// "Error occurred during login"), then lets it in, then goes away and comes back. A
// login error is no refusal of the file: the file stays embedded only until a look finds
// that the server would open it but for the engine that holds it, ours; the look then
// lets go of our attachments and reopens the kept one, so the product gets in. A network
// error sends every plain path to the embedded engine until the server answers again.
TEST(LocalServer, ALoginOrNetworkErrorIsNoRefusalAndTheFileMovesOnceOnlyOurEngineHoldsIt) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    test::ServidorFirebirdPrivado servidor(test::CarpetaBloqueosPruebas());
    const fs::path hotel = HotelDe(servidor);
    servidor.Arrancar();
    test::RecordingLogger log;
    // Far enough apart that the looks stay below the four failed logins after which the
    // server makes the next one wait 8 s (a login that succeeds clears its count).
    LocalServerSettings ajustes = Automatico(servidor, 300ms, log);
    ajustes.drain_wait = 2s;
    const auto configurado = LocalServer::Process().Configure(ajustes);
    ASSERT_TRUE(LocalServer::Process().ThroughServer());
    ConnectParams params = test::TestConnect(hotel);
    params.password = "qeltravin";
    AttachmentPool pool(params, 4);
    // Kept open, as the service keeps its system files.
    std::mutex mutex;
    std::optional<Attachment> guardada;
    const auto abrirGuardada = [&] {
        std::lock_guard lock(mutex);
        guardada.emplace(Attachment::Attach(params));
    };
    const auto guardadaPorElServidor = [&] {
        std::lock_guard lock(mutex);
        return guardada && !guardada->embedded();
    };
    const auto suscrito = LocalServer::Process().OnMove(
        [&] {
            pool.ReleaseAll();
            std::lock_guard lock(mutex);
            guardada.reset();
        },
        abrirGuardada);
    ConnectParams producto = params;
    producto.database = servidor.Host() + ":" + hotel.string();
    const auto productoEntra = [&] {
        try {
            Attachment::Attach(producto);
            return true;
        } catch (const DbError&) {
            return false;
        }
    };

    servidor.CambiarClave("qeltravin", "otra");
    abrirGuardada();
    EXPECT_FALSE(guardadaPorElServidor());
    EXPECT_TRUE(pool.Acquire()->embedded());
    const std::string sinLogin = "el servidor Firebird de " + servidor.Host() +
                                 " responde, pero no deja a este servicio abrir " + hotel.string() +
                                 "; sigue con el motor embebido. Motivo: ";
    ASSERT_TRUE(EsperarA([&] { return Lineas(log, sinLogin) == 1; }, 20s))
        << testing::PrintToString(log.service());
    servidor.CambiarClave("otra", "otra");
    std::this_thread::sleep_for(ajustes.recheck + 100ms);  // one more look
    EXPECT_EQ(Lineas(log, sinLogin), 1u);
    EXPECT_EQ(Lineas(log, "no puede abrir"), 0u) << testing::PrintToString(log.service());

    servidor.CambiarClave("otra", "qeltravin");
    EXPECT_TRUE(EsperarA([&] { return !pool.Acquire()->embedded(); }, 20s));
    EXPECT_TRUE(EsperarA(guardadaPorElServidor, 5s));
    EXPECT_TRUE(productoEntra());
    EXPECT_EQ(Lineas(log, "abriría " + hotel.string() + ": se pasa a él"), 1u)
        << testing::PrintToString(log.service());
    EXPECT_EQ(Lineas(log, "ya abre " + hotel.string()), 1u);

    servidor.Parar();
    EXPECT_TRUE(EsperarA([&] { return Attachment::Attach(params).embedded(); }, 10s));
    EXPECT_EQ(Lineas(log, "no responde: se pasa al motor embebido"), 1u);
    abrirGuardada();
    EXPECT_FALSE(guardadaPorElServidor());
    servidor.Arrancar();
    EXPECT_TRUE(EsperarA(guardadaPorElServidor, 10s)) << testing::PrintToString(log.service());
    EXPECT_TRUE(productoEntra());
    EXPECT_FALSE(Attachment::Attach(params).embedded());
    EXPECT_EQ(Lineas(log, "no puede abrir"), 0u) << testing::PrintToString(log.service());
}

// Callers of a pool until stopped, as the service's are: a few readers, and savers whose
// answered saves are kept with the moment each began.
class Clientes {
  public:
    using Instante = std::chrono::steady_clock::time_point;

    Clientes(AttachmentPool& pool, int lectores, int guardadores = 1) : pool_(pool) {
        for (int i = 0; i < lectores; ++i) hilos_.emplace_back([this] { Llamar(false); });
        for (int i = 0; i < guardadores; ++i) hilos_.emplace_back([this] { Llamar(true); });
    }
    ~Clientes() { Parar(); }
    void Parar() {
        parar_ = true;
        for (auto& hilo : hilos_) {
            if (hilo.joinable()) hilo.join();
        }
    }
    int respondidas() const { return respondidas_; }
    // The codes of the saves answered, each with the moment its call began.
    std::vector<std::pair<int, Instante>> guardadas() const {
        std::lock_guard lock(mutex_);
        return guardadas_;
    }
    std::string ultimoError() const {
        std::lock_guard lock(mutex_);
        return ultimoError_;
    }
    // The longest a save took to be answered, stored or not.
    std::chrono::steady_clock::duration guardadoMasLargo() const {
        std::lock_guard lock(mutex_);
        return guardadoMasLargo_;
    }

  private:
    void Llamar(bool guarda) {
        while (!parar_) {
            const auto inicio = std::chrono::steady_clock::now();
            const int codigo = guarda ? ++siguiente_ : 0;
            std::optional<AttachmentPool::Lease> bd;
            try {
                bd.emplace(pool_.Acquire());
                Transaction tr(**bd);
                Query q(tr);
                if (guarda) {
                    q.Add("INSERT INTO ITEM (CODE, NAME) VALUES (:CODE, 'guardado')");
                    q.SetInteger("CODE", codigo);
                    q.Execute();
                } else {
                    q.Add("SELECT COUNT(*) AS N FROM ITEM");
                    q.Open();
                }
                tr.Commit();
                ++respondidas_;
                if (guarda) {
                    std::lock_guard lock(mutex_);
                    guardadas_.emplace_back(codigo, inicio);
                }
            } catch (const DbError& e) {
                if (bd) bd->Discard();
                std::lock_guard lock(mutex_);
                ultimoError_ = e.what();
            }
            if (guarda) {
                std::lock_guard lock(mutex_);
                guardadoMasLargo_ =
                    std::max(guardadoMasLargo_, std::chrono::steady_clock::now() - inicio);
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    AttachmentPool& pool_;
    std::atomic<bool> parar_{false};
    std::atomic<int> respondidas_{0};
    std::atomic<int> siguiente_{1000};
    mutable std::mutex mutex_;
    std::vector<std::pair<int, Clientes::Instante>> guardadas_;
    std::string ultimoError_;
    std::chrono::steady_clock::duration guardadoMasLargo_{};
    std::vector<std::thread> hilos_;
};

struct Cierre {
    const char* modo;
    bool productoEntra;  // the product attaches while it is shut (SYSDBA)
};

// The product shuts its file down for maintenance, in each mode, while readers and a saver
// call through a server (`acceso`; `conHost`: the pool's name is "host:path"): the file is
// never opened embedded, calls fail at once with the maintenance text and store nothing,
// a save is answered within seconds, the product gets the attachment a single-user
// shutdown allows and brings the file back online at its first try, and then the calls go
// through the server again.
void CierresDeMantenimiento(LocalAccess acceso, bool conHost) {
    test::ServidorFirebirdPrivado servidor(test::CarpetaBloqueosPruebas());
    const fs::path hotel = HotelDe(servidor);
    servidor.Arrancar();
    test::RecordingLogger log;
    LocalServerSettings ajustes = Automatico(servidor, 200ms, log);
    ajustes.access = acceso;
    const auto configurado = LocalServer::Process().Configure(ajustes);
    ConnectParams params = test::TestConnect(conHost ? servidor.Host() + ":" + hotel.string()
                                                     : hotel.string());
    params.password = "qeltravin";
    params.leave_shut_file = true;
    AttachmentPool pool(params, 6);
    std::atomic<int> sueltas{0};
    const auto suscrito = LocalServer::Process().OnMove([&] {
        pool.ReleaseAll();
        ++sueltas;
    });
    ConnectParams producto = params;
    producto.database = servidor.Host() + ":" + hotel.string();
    producto.leave_shut_file = false;  // the administrator's tools get in
    const auto productoEntra = [&] {
        try {
            return std::optional(Attachment::Attach(producto));
        } catch (const DbError&) {
            return std::optional<Attachment>();
        }
    };
    const std::string cerrada = "tiene " + hotel.string() + " cerrada por mantenimiento";
    const std::string abierta = "vuelve a abrir " + hotel.string() + " tras el mantenimiento";

    Clientes clientes(pool, 4);
    const std::vector<Cierre> cierres = {{"multi", true}, {"single", true}, {"full", false}};
    size_t vuelta = 0;
    for (const Cierre& cierre : cierres) {
        SCOPED_TRACE(cierre.modo);
        ++vuelta;
        const int antes = clientes.respondidas();
        ASSERT_TRUE(EsperarA([&] { return clientes.respondidas() > antes + 50; }, 20s))
            << clientes.ultimoError();
        // At its first try: the pool's reconnects after the shutdown ended its attachments
        // come one at a time, and one that the shutdown lets in goes at once.
        EXPECT_TRUE(servidor.Gfix(std::string("-shut ") + cierre.modo + " -force 0", hotel));
        const auto cerradaDesde = std::chrono::steady_clock::now();
        ASSERT_TRUE(EsperarA([&] { return Lineas(log, cerrada) == vuelta; }, 10s))
            << testing::PrintToString(log.service());

        // At once, and with the text that says why.
        const auto inicio = std::chrono::steady_clock::now();
        try {
            Attachment::Attach(params);
            ADD_FAILURE() << "opened while shut down";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find("cerrada por mantenimiento"), std::string::npos)
                << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, 1s);
        if (cierre.productoEntra) {
            // Held through several looks: none of them takes the file from it.
            std::optional<Attachment> suya;
            EXPECT_TRUE(EsperarA([&] { return (suya = productoEntra()).has_value(); }, 3s));
            std::this_thread::sleep_for(5 * ajustes.recheck);
        }
        std::this_thread::sleep_for(3 * ajustes.recheck);

        const auto abiertaDesde = std::chrono::steady_clock::now();
        // At its first try: nothing of ours holds the file (the product's own gfix fails
        // while any other attachment has a single-user shutdown's one).
        EXPECT_TRUE(servidor.Gfix("-online", hotel));
        const int respondidas = clientes.respondidas();
        EXPECT_TRUE(EsperarA([&] { return clientes.respondidas() > respondidas + 50; }, 15s))
            << clientes.ultimoError();
        EXPECT_FALSE(pool.Acquire()->embedded());
        EXPECT_TRUE(productoEntra().has_value());
        EXPECT_EQ(Lineas(log, abierta), vuelta) << testing::PrintToString(log.service());
        for (const auto& [codigo, desde] : clientes.guardadas()) {
            EXPECT_FALSE(desde > cerradaDesde && desde < abiertaDesde)
                << "save " << codigo << " answered while shut down";
        }
    }
    clientes.Parar();

    // Every answered save stored once, none of them embedded in the shut file.
    Attachment bd = Attachment::Attach(producto);
    Transaction tr(bd);
    Query q(tr);
    q.Add("SELECT COUNT(*) AS N FROM ITEM WHERE CODE >= 1000");
    q.Open();
    EXPECT_EQ(q.get<int>("N"), static_cast<int>(clientes.guardadas().size()));
    EXPECT_EQ(sueltas, static_cast<int>(cierres.size()));
    EXPECT_EQ(Lineas(log, "no puede abrir"), 0u) << testing::PrintToString(log.service());
    // The calls begun as each shutdown ended their attachments among them.
    EXPECT_LT(clientes.guardadoMasLargo(), 8s);
}

TEST(LocalServer, AFileShutDownForMaintenanceIsTheProductsUntilItIsOnlineAgain) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    CierresDeMantenimiento(LocalAccess::kAutomatic, false);
}

// The same through a server in every other way: plain paths always through it, and a
// "host:path" name, which goes to that host's server whatever the mode.
TEST(LocalServer, AFileShutDownForMaintenanceIsTheProductsThroughAnyServer) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    {
        SCOPED_TRACE("always the server, plain path");
        CierresDeMantenimiento(LocalAccess::kServer, false);
    }
    {
        SCOPED_TRACE("a host:path name, plain paths embedded");
        CierresDeMantenimiento(LocalAccess::kEmbedded, true);
    }
}

// A private server with a copy of the test schema among its files, plain paths reached as
// `acceso` says (its lines in `log`), and what the service's calls attach to the file with.
struct HotelEnServidor {
    explicit HotelEnServidor(LocalAccess acceso)
        : servidor(test::CarpetaBloqueosPruebas()), hotel(HotelDe(servidor)) {
        servidor.Arrancar();
        LocalServerSettings ajustes = Automatico(servidor, 200ms, log);
        ajustes.access = acceso;
        configurado = LocalServer::Process().Configure(ajustes);
        params = test::TestConnect(hotel.string());
        params.password = "qeltravin";
        params.leave_shut_file = true;
    }
    // The administrator's: through the server, let into a shutdown.
    ConnectParams Producto() const {
        ConnectParams producto = params;
        producto.database = servidor.Host() + ":" + hotel.string();
        producto.leave_shut_file = false;
        return producto;
    }

    test::ServidorFirebirdPrivado servidor;
    const fs::path hotel;
    test::RecordingLogger log;
    LocalServer::Handle configurado;
    ConnectParams params;
};

// The administrator forces a single-user shutdown while eight readers and two savers call,
// then at once runs three commands as SYSDBA through the server (isql, gbak, isql each
// attach): a forced shutdown ends the pool's attachments, and a reconnect, or a look at the
// file, that came between the shutdown and the administrator's own attach would take the
// one attachment that the shutdown leaves (gfix itself then fails, "database ... shutdown",
// though the shutdown holds). Each gfix succeeds at its first try and each command gets in
// at once, in automatic and in server access alike; no save is answered while shut.
class ForzadoBajoCarga : public testing::TestWithParam<LocalAccess> {};

TEST_P(ForzadoBajoCarga, TheShutdownAndTheAdministratorsNextCommandsGetInAtTheirFirstTry) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    HotelEnServidor bd(GetParam());
    test::ServidorFirebirdPrivado& servidor = bd.servidor;
    const fs::path& hotel = bd.hotel;
    AttachmentPool pool(bd.params, 12);
    const auto suscrito = LocalServer::Process().OnMove([&] { pool.ReleaseAll(); });

    Clientes clientes(pool, 8, 2);
    constexpr int kRondas = 4;
    for (int ronda = 0, caidas = 0; ronda < kRondas; ++ronda) {
        SCOPED_TRACE("round " + std::to_string(ronda));
        const int antes = clientes.respondidas();
        ASSERT_TRUE(EsperarA([&] { return clientes.respondidas() > antes + 100; }, 20s))
            << clientes.ultimoError();
        const std::optional<bool> cerrada = servidor.CierreForzado(hotel);
        if (!cerrada && caidas++ < 2) {
            --ronda;  // the round is run again
            continue;
        }
        EXPECT_EQ(cerrada, true);
        const auto cerradaDesde = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(servidor.Orden(hotel), "") << "command " << i;
        const auto abiertaDesde = std::chrono::steady_clock::now();
        EXPECT_TRUE(servidor.Gfix("-online", hotel));
        for (const auto& [codigo, desde] : clientes.guardadas()) {
            EXPECT_FALSE(desde > cerradaDesde && desde < abiertaDesde)
                << "save " << codigo << " answered while shut down";
        }
        if (HasFailure()) break;
    }
    clientes.Parar();
    Attachment producto = Attachment::Attach(bd.Producto());
    Transaction tr(producto);
    Query q(tr);
    q.Add("SELECT COUNT(*) AS N FROM ITEM WHERE CODE >= 1000");
    q.Open();
    EXPECT_EQ(q.get<int>("N"), static_cast<int>(clientes.guardadas().size()));
}

INSTANTIATE_TEST_SUITE_P(Accesos, ForzadoBajoCarga,
                         testing::Values(LocalAccess::kAutomatic, LocalAccess::kServer),
                         [](const auto& info) {
                             return info.param == LocalAccess::kAutomatic ? "Automatico"
                                                                          : "Servidor";
                         });

// The files under `carpeta` that process `pid` holds open although they were removed or
// replaced under their name.
std::vector<std::string> AbiertosBorrados(pid_t pid, const fs::path& carpeta) {
    std::vector<std::string> borrados;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string destino = fs::read_symlink(fd.path(), error).string();
        if (destino.rfind(carpeta.string(), 0) == 0 &&
            destino.find(" (deleted)") != std::string::npos) {
            borrados.push_back(destino);
        }
    }
    return borrados;
}

// The administrator restores a backup to a new file and moves it over the hotel file's path
// (gbak -c, mv) while four readers and two savers call. The engine that opened the old file
// keeps it, and hands it to every attach by that path while anything holds it: the pool
// must find the new file within seconds, let go of the old one (no engine holds it after),
// and answer no save as done that went to the old one. Through the server and embedded.
class RestauradaEnSuSitio : public testing::TestWithParam<LocalAccess> {};

TEST_P(RestauradaEnSuSitio, IsServedWithinSecondsAndNoSaveAnsweredGoesToTheOldFile) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    HotelEnServidor bd(GetParam());
    test::ServidorFirebirdPrivado& servidor = bd.servidor;
    const fs::path& hotel = bd.hotel;
    test::RecordingLogger& log = bd.log;
    const bool porServidor = GetParam() != LocalAccess::kEmbedded;
    AttachmentPool pool(bd.params, 8, {.kept_statements = 8, .idle_release = 60s});
    const auto suscrito =
        LocalServer::Process().OnMove([&] { pool.ReleaseAll(); }, {}, [&] { pool.ReleaseAll(); });

    // The backup and its restore, with a row of its own that tells it apart.
    const fs::path copia = servidor.Datos() / "hotel.fbk";
    const fs::path restaurada = servidor.Datos() / "restaurada.fdb";
    ASSERT_TRUE(servidor.Gbak("-b '" + servidor.Host() + ":" + hotel.string() + "' '" +
                              copia.string() + "'"));
    ASSERT_TRUE(servidor.Gbak("-c '" + copia.string() + "' '" + servidor.Host() + ":" +
                              restaurada.string() + "'"));
    {
        ConnectParams producto = bd.Producto();
        producto.database = servidor.Host() + ":" + restaurada.string();
        Attachment nueva = Attachment::Attach(producto);
        Transaction tr(nueva);
        Query q(tr);
        q.Add("INSERT INTO ITEM (CODE, NAME) VALUES (-7, 'restaurada')");
        q.Execute();
        tr.Commit();
    }
    const auto restauradaSeLee = [&] {
        try {
            auto bd = pool.Acquire();
            Transaction tr(*bd);
            Query q(tr);
            q.Add("SELECT COUNT(*) AS N FROM ITEM WHERE CODE = -7");
            q.Open();
            return q.get<int>("N") == 1;
        } catch (const DbError&) {
            return false;
        }
    };

    Clientes clientes(pool, 4, 2);
    ASSERT_TRUE(EsperarA([&] { return clientes.respondidas() > 200; }, 20s))
        << clientes.ultimoError();
    EXPECT_FALSE(restauradaSeLee());
    const auto movida = std::chrono::steady_clock::now();
    fs::rename(restaurada, hotel);

    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_TRUE(EsperarA(restauradaSeLee, 5s)) << clientes.ultimoError();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
    const int respondidas = clientes.respondidas();
    EXPECT_TRUE(EsperarA([&] { return clientes.respondidas() > respondidas + 100; }, 10s))
        << clientes.ultimoError();
    // Nothing holds the old file: neither the server nor this process's engine.
    const pid_t motor = porServidor ? servidor.Pid() : ::getpid();
    EXPECT_TRUE(EsperarA([&] { return AbiertosBorrados(motor, servidor.Datos()).empty(); }, 5s))
        << testing::PrintToString(AbiertosBorrados(motor, servidor.Datos()));
    clientes.Parar();
    pool.ReleaseAll();  // an embedded engine's file is not the server's to open

    // Every save begun after the move and answered as done is in the file the path names.
    Attachment producto = Attachment::Attach(bd.Producto());
    int despues = 0;
    for (const auto& [codigo, desde] : clientes.guardadas()) {
        if (desde < movida) continue;
        ++despues;
        Transaction tr(producto);
        Query q(tr);
        q.Add("SELECT COUNT(*) AS N FROM ITEM WHERE CODE = :CODE");
        q.SetInteger("CODE", codigo);
        q.Open();
        EXPECT_EQ(q.get<int>("N"), 1) << "save " << codigo << " answered but lost";
    }
    EXPECT_GT(despues, 10);
    EXPECT_EQ(Lineas(log, "es ahora otro fichero"), 1u) << testing::PrintToString(log.service());
}

INSTANTIATE_TEST_SUITE_P(Accesos, RestauradaEnSuSitio,
                         testing::Values(LocalAccess::kAutomatic, LocalAccess::kEmbedded),
                         [](const auto& info) {
                             return info.param == LocalAccess::kAutomatic ? "Automatico"
                                                                          : "Embebido";
                         });

// What an administrator or a script does to the hotel file's path while calls go on, the
// database under it left the same.
struct Vuelta {
    const char* nombre;
    std::function<void()> hacer;
    // A byte copy moved over the path: the saves answered before are in the old file.
    bool copia = false;
};

// The path named in `BD` is a link to the hotel file, and the folder of both is renamed and
// back, the file is renamed and back, the link is made again to the same file (removed,
// then made: as a deployment script does), and a byte copy of the same database, taken
// before, is moved over the file, while four readers and two savers call. The same file
// back under its path is simply the hotel again, and the copy is served as a restore is:
// each time the calls are served from the file the path names within seconds, and every
// save answered as done since is in it. Through the server and embedded.
class MismoFicheroDeVuelta : public testing::TestWithParam<LocalAccess> {};

TEST_P(MismoFicheroDeVuelta, IsServedAgainWithinSecondsUnderSteadyCalls) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    HotelEnServidor bd(GetParam());
    const fs::path datos = bd.servidor.Datos();
    const fs::path& hotel = bd.hotel;
    const fs::path enlace = datos / "enlace.fdb";
    const fs::path copia = datos / "copia.fdb";
    fs::create_symlink(hotel.filename(), enlace);
    fs::copy_file(hotel, copia);  // nothing has it open yet
    ConnectParams params = bd.params;
    params.database = enlace.string();
    AttachmentPool pool(params, 8, {.kept_statements = 8, .idle_release = 60s});
    const auto suscrito =
        LocalServer::Process().OnMove([&] { pool.ReleaseAll(); }, {}, [&] { pool.ReleaseAll(); });
    const auto aparte = [](const fs::path& desde, const fs::path& hasta) {
        return [=] {
            fs::rename(desde, hasta);
            std::this_thread::sleep_for(500ms);
            fs::rename(hasta, desde);
        };
    };
    const std::vector<Vuelta> vueltas = {
        {"the folder renamed and back", aparte(datos, datos.string() + ".aparte")},
        {"the file renamed and back", aparte(hotel, datos / "hotel.aparte")},
        {"the link made again to the same file",
         [&] {
             fs::remove(enlace);
             std::this_thread::sleep_for(200ms);
             fs::create_symlink(hotel.filename(), enlace);
         }},
        {"a byte copy moved into place", [&] { fs::rename(copia, hotel); }, true},
    };
    const auto seSirve = [&] {
        try {
            auto lease = pool.Acquire();
            Transaction tr(*lease);
            Query q(tr);
            q.Add("SELECT COUNT(*) AS N FROM ITEM");
            q.Open();
            return true;
        } catch (const DbError&) {
            return false;
        }
    };

    Clientes clientes(pool, 4, 2);
    // The saves answered as done that began after `desde` and are not in the file the path
    // names.
    const auto perdidas = [&](Clientes::Instante desde) {
        std::vector<int> codigos;
        auto lease = pool.Acquire();
        for (const auto& [codigo, inicio] : clientes.guardadas()) {
            if (inicio < desde) continue;
            Transaction tr(*lease);
            Query q(tr);
            q.Add("SELECT COUNT(*) AS N FROM ITEM WHERE CODE = :CODE");
            q.SetInteger("CODE", codigo);
            q.Open();
            if (q.get<int>("N") != 1) codigos.push_back(codigo);
        }
        return codigos;
    };
    const auto inicio = std::chrono::steady_clock::now();
    auto movida = inicio;
    for (const Vuelta& vuelta : vueltas) {
        SCOPED_TRACE(vuelta.nombre);
        const int antes = clientes.respondidas();
        ASSERT_TRUE(EsperarA([&] { return clientes.respondidas() > antes + 100; }, 10s))
            << clientes.ultimoError();
        if (vuelta.copia) {
            EXPECT_EQ(perdidas(inicio), std::vector<int>{});
            movida = std::chrono::steady_clock::now();
        }
        vuelta.hacer();
        const auto hecha = std::chrono::steady_clock::now();
        EXPECT_TRUE(EsperarA(seSirve, 5s)) << clientes.ultimoError();
        const int servidas = clientes.respondidas();
        EXPECT_TRUE(EsperarA([&] { return clientes.respondidas() > servidas + 100; }, 5s))
            << clientes.ultimoError();
        EXPECT_LT(std::chrono::steady_clock::now() - hecha, 5s);
        if (HasFailure()) break;
    }
    // Nothing holds the old file: neither the server nor this process's engine.
    const pid_t motor = GetParam() == LocalAccess::kEmbedded ? ::getpid() : bd.servidor.Pid();
    EXPECT_TRUE(EsperarA([&] { return AbiertosBorrados(motor, datos).empty(); }, 5s))
        << testing::PrintToString(AbiertosBorrados(motor, datos));
    clientes.Parar();
    EXPECT_EQ(perdidas(movida), std::vector<int>{});
    const auto guardadas = clientes.guardadas();
    const auto despues =
        std::count_if(guardadas.begin(), guardadas.end(),
                      [&](const auto& guardada) { return guardada.second > movida; });
    EXPECT_GT(despues, 10);
}

INSTANTIATE_TEST_SUITE_P(Accesos, MismoFicheroDeVuelta,
                         testing::Values(LocalAccess::kAutomatic, LocalAccess::kEmbedded),
                         [](const auto& info) {
                             return info.param == LocalAccess::kAutomatic ? "Automatico"
                                                                          : "Embebido";
                         });

struct Espera {
    const char* opcion;  // gfix's: what the shutdown waits for to end
    bool conCarga;       // readers and a saver call throughout
};

// The product's shutdowns that wait, without -force, for attachments (`-attach N`) or
// transactions (`-tran N`) to end. The server tells the attachments open on the file
// nothing, so a pool that keeps its idle ones, or calls that keep taking them, would hold
// the shutdown back until it gives up. Each goes through at its first try and within its
// wait, idle (the pool keeping attachments from earlier calls) and under load; calls
// meanwhile fail at once with the maintenance text, and the file is served again after
// -online.
TEST(LocalServer, AShutdownThatWaitsGoesThroughAtItsFirstTryIdleAndUnderLoad) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    test::ServidorFirebirdPrivado servidor(test::CarpetaBloqueosPruebas());
    const fs::path hotel = HotelDe(servidor);
    servidor.Arrancar();
    test::RecordingLogger log;
    const auto configurado = LocalServer::Process().Configure(Automatico(servidor, 200ms, log));
    ConnectParams params = test::TestConnect(hotel.string());
    params.password = "qeltravin";
    params.leave_shut_file = true;
    AttachmentPool pool(params, 10);
    const auto suscrito = LocalServer::Process().OnMove([&] { pool.ReleaseAll(); });
    const std::string cerrada = "tiene " + hotel.string() + " cerrada por mantenimiento";

    const std::vector<Espera> esperas = {
        {"-attach", false}, {"-tran", false}, {"-attach", true}, {"-tran", true}};
    size_t vuelta = 0;
    for (const Espera& espera : esperas) {
        SCOPED_TRACE(std::string(espera.opcion) + (espera.conCarga ? " under load" : " idle"));
        ++vuelta;
        std::optional<Clientes> clientes;
        if (espera.conCarga) {
            clientes.emplace(pool, 8);
            ASSERT_TRUE(EsperarA([&] { return clientes->respondidas() > 100; }, 20s))
                << clientes->ultimoError();
        } else {
            // Three attachments kept idle by the pool, each with its read transaction.
            std::vector<AttachmentPool::Lease> leases;
            for (int i = 0; i < 3; ++i) {
                leases.push_back(pool.Acquire());
                Transaction& tr = leases.back()->ReadTransaction();
                Query q(tr);
                q.Add("SELECT COUNT(*) AS N FROM ITEM");
                q.Open();
            }
            leases.clear();
            ASSERT_EQ(pool.idle_count(), 3u);
            std::this_thread::sleep_for(2 * LocalServer::kPendingProbe);
        }
        const auto inicio = std::chrono::steady_clock::now();
        EXPECT_TRUE(servidor.Gfix(std::string("-shut single ") + espera.opcion + " 10", hotel));
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, 10s);
        EXPECT_EQ(Lineas(log, cerrada), vuelta) << testing::PrintToString(log.service());
        try {
            Attachment::Attach(params);
            ADD_FAILURE() << "opened while shut down";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find("cerrada por mantenimiento"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(pool.idle_count(), 0u);

        EXPECT_TRUE(servidor.Gfix("-online", hotel));
        if (clientes) {
            const int respondidas = clientes->respondidas();
            EXPECT_TRUE(EsperarA([&] { return clientes->respondidas() > respondidas + 50; }, 15s))
                << clientes->ultimoError();
        } else {
            EXPECT_TRUE(EsperarA(
                [&] {
                    try {
                        return !pool.Acquire()->embedded();
                    } catch (const DbError&) {
                        return false;
                    }
                },
                10s));
        }
    }
}

}  // namespace
}  // namespace vivi::db
