/*
 * Exercises the staff app's connection and login methods against a StaffFixture: the list of
 * configured hotel databases, the liveness check, and how LoginBDString picks a database, checks
 * the user and fills the session. Each test builds its own fixture and sets the list or passwords
 * before Start. Outcomes are read from the reply's two result slots, from the log, and, where
 * PublicarValorSesion is installed, from the session through ValorSesion. The later tests fix the
 * clock with RelojFijo to drive the lock that follows failed logins, keyed by name and by calling
 * address, including guesses sent from many threads at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/config/comma_text.h"
#include "core/time/clock.h"
#include "staff/staff_test_util.h"
#include "support/staff_fixture.h"

namespace vivi::test {
namespace {

TEST(GetListaBD, ListsTheDescriptionsInOrderAndLogsTheCount) {
    StaffFixture web;
    // The description is the first comma-separated field with its quotes removed, so a quoted name
    // may hold a space and any fields after it are ignored.
    web.SetListaBD({web.EntradaHotel("Uno"), R"("Hotel Dos",srv,/d.fdb,1)", "Tres,x,y"});
    web.Start();
    auto r = web.Mobile("GetListaBD");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(0), http::Json::parse(R"(["Uno","Hotel Dos","Tres"])"));
    // The count in the log line is the number of entries sent, 3 here.
    EXPECT_EQ(web.LogMessages().back(),
              "Conexión iniciada desde Vestora Mobile. Enviadas 3 bases de datos para conectar");
}

TEST(GetListaBD, TestTwinTracesEveryStep) {
    StaffFixture web;
    web.SetListaBD({web.EntradaHotel("Uno"), web.EntradaHotel("Dos")});
    web.Start();
    // Only the lines this call logs are compared, so lines written during Start do not matter.
    const size_t antes = web.LogMessages().size();
    auto r = web.Mobile("GetListaBDTest");
    EXPECT_EQ(r.Result(0), http::Json::parse(R"(["Uno","Dos"])"));
    // Each entry adds a numbered pair of lines, counting from 0, between the fixed opening lines
    // and the same closing line GetListaBD writes.
    EXPECT_EQ(Desde(web.LogMessages(), antes),
              (std::vector<std::string>{
                  "Linea1", "Antes de crear sesion", "Despues de crear sesion",
                  "Creando lista de conexiones", "Añadiendo conexiones bd a la lista de conexiones",
                  "Conexiones añadidas a la lista", "Comienzo del FOR", "Iteracion 0 bucle for",
                  "Iteracion 0 terminada del bucle for", "Iteracion 1 bucle for",
                  "Iteracion 1 terminada del bucle for",
                  "Conexión iniciada desde Vestora Mobile. Enviadas 2 bases de datos para "
                  "conectar"}));
}

TEST(Conectado, AnswersTrue) {
    StaffFixture web;
    web.Start();
    // The call answers true with no login and no database list set.
    EXPECT_EQ(web.Mobile("Conectado").Result(0), true);
}

// One LoginBDString case. descripciones builds the database list, descripcion is what the user
// sends, and codigo is the expected second result: 0 for success, -1 for failure.
struct CasoLogin {
    std::string nombre;
    std::vector<std::string> descripciones;  // list entries, all on the test hotel
    std::string descripcion, login, pass;
    int codigo;
    std::string error;  // "" on success
    std::string id;     // the session's "id" on success
};

class LoginBDStringTest : public testing::TestWithParam<CasoLogin> {};

TEST_P(LoginBDStringTest, ChoosesTheDatabaseAndChecksTheUser) {
    const CasoLogin& c = GetParam();
    StaffFixture web;
    std::vector<std::string> lista;
    // Every entry points at the fixture's database, so a case is told apart only by which index is
    // chosen, seen in id.
    for (const auto& d : c.descripciones) lista.push_back(web.EntradaHotel(d));
    web.SetListaBD(lista);
    web.Start(PublicarValorSesion);
    // The fifth argument presets the error slot, so the case can tell whether login kept or
    // replaced it.
    auto r = web.Mobile("LoginBDString", {c.descripcion, "", c.login, c.pass, "previo"});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Result(1), c.codigo);
    if (c.codigo == 0) {
        EXPECT_EQ(r.Result(0), "previo");  // not cleared on success
        // id is the index of the matched entry in the list.
        EXPECT_EQ(web.Mobile("ValorSesion", {"id"}).Result(0), c.id);
        EXPECT_EQ(web.Mobile("ValorSesion", {"LOGIN"}).Result(0), "recepcion");
        EXPECT_EQ(web.Mobile("ValorSesion", {"pass"}).Result(0), "Recepción1");
        EXPECT_EQ(web.LogMessages().back(), "Login correcto");
    } else {
        EXPECT_EQ(r.Result(0), c.error);
        // A failed login leaves no login stored in the session.
        EXPECT_EQ(web.Mobile("ValorSesion", {"login"}).Result(0), "");
    }
}

// Matching folds ASCII case but not other letters, so Ñ never matches ñ. When several entries
// match, the last one wins: in LaUltimaGana, entries 0 and 2 both match "Hotel Playa" and id is
// "2". Carets are removed from the description, the login and the password before use.
INSTANTIATE_TEST_SUITE_P(
    Casos, LoginBDStringTest,
    testing::Values(
        CasoLogin{"Exacta", {"Hotel Playa"}, "Hotel Playa", "recepcion", "Recepción1", 0, "", "0"},
        CasoLogin{"AsciiSinMayusculas",
                  {"Otro", "Hotel Playa"},
                  "hotel playa",
                  "recepcion",
                  "Recepción1",
                  0,
                  "",
                  "1"},
        CasoLogin{"LaUltimaGana",
                  {"Hotel Playa", "Otro", "HOTEL PLAYA"},
                  "Hotel Playa",
                  "recepcion",
                  "Recepción1",
                  0,
                  "",
                  "2"},
        CasoLogin{"CircunflejosFuera",
                  {"Hotel Playa"},
                  "Ho^tel Playa^",
                  "rec^epcion",
                  "Recepci^ón1",
                  0,
                  "",
                  "0"},
        CasoLogin{"AcentoNoSePliega",
                  {"Hotel Montaña"},
                  "HOTEL MONTAÑA",
                  "recepcion",
                  "Recepción1",
                  -1,
                  "Base de datos no encontrada en Vestora",
                  ""},
        CasoLogin{"PasswordErronea",
                  {"Hotel Playa"},
                  "Hotel Playa",
                  "recepcion",
                  "recepcion1",
                  -1,
                  "Error haciendo login. Contraseña incorrecta.",
                  ""},
        CasoLogin{"UsuarioInexistente",
                  {"Hotel Playa"},
                  "Hotel Playa",
                  "nadie",
                  "x",
                  -1,
                  "Error haciendo login. Contraseña incorrecta.",
                  ""}),
    [](const auto& info) { return info.param.nombre; });

// The CircunflejosFuera case shows carets are dropped from what is typed, so "ad^min" is checked
// as "admin" and never equals a stored password that keeps its caret.
TEST(LoginBDString, StoredPasswordWithCaretCannotLogIn) {
    StaffFixture web;
    web.SetPassword("admin", "ad^min");
    web.Start();
    EXPECT_EQ(web.Login("admin", "ad^min").Result(1), -1);
}

TEST(LoginBDString, FailedLoginKeepsTheEarlierSessionValues) {
    StaffFixture web;
    web.SetListaBD({web.EntradaHotel("Otro"), web.EntradaHotel(StaffFixture::kHotel)});
    web.Start(PublicarValorSesion);
    // The default login picks the fixture hotel, the second entry, so the session id is "1".
    ASSERT_EQ(web.Login("admin", "admin").Result(1), 0);
    auto r = web.Login("recepcion", "mal", "Otro");
    EXPECT_EQ(r.Result(1), -1);
    // The reply speaks only of the password, while the log line names user or password.
    EXPECT_EQ(r.Result(0), "Error haciendo login. Contraseña incorrecta.");
    EXPECT_EQ(web.LogMessages().back(),
              "Vestora Mobile. Error haciendo login. Usuario o contraseña incorrectas.");
    // The session still holds the earlier login, id and description, so the failed attempt on
    // "Otro" changed none of them.
    EXPECT_EQ(web.Mobile("ValorSesion", {"login"}).Result(0), "admin");
    EXPECT_EQ(web.Mobile("ValorSesion", {"id"}).Result(0), "1");
    EXPECT_EQ(web.Mobile("ValorSesion", {"descripcion"}).Result(0), StaffFixture::kHotel);
}

TEST(LoginBDString, UnopenableDatabaseEndsWithTheDatabaseError) {
    StaffFixture web;
    web.SetListaBD({R"("Hotel Playa",0.0.0.0,/nowhere/H.FDB)"});
    web.Start();
    auto r = web.Login("admin", "admin", "Hotel Playa");
    EXPECT_EQ(r.Result(1), -1);
    // The database library's text is not fixed, so the test checks only that it is present and
    // that the log repeats it.
    const std::string error = r.Result(0);
    EXPECT_FALSE(error.empty());
    const auto log = web.CallLogMessages();
    ASSERT_GE(log.size(), 2u);
    // rfind from position 0 tests that the line starts with the prefix. The line before the last
    // is the open failure, and the last repeats the reply's error.
    EXPECT_EQ(log[log.size() - 2].rfind("Error abriendo BD 0.0.0.0:/nowhere/H.FDB: ", 0), 0u);
    EXPECT_EQ(log.back(), "Vestora Mobile. Error haciendo login: " + error);
}

// A hotel whose file lies in a folder named with letters beyond ASCII, as Spanish hotels
// name theirs: the login opens it.
TEST(LoginBDString, OpensAHotelInAFolderNamedWithAccentedLetters) {
    StaffFixture web;
    // A copy of the fixture's database placed in a folder whose name holds ñ, so the opener
    // receives a path containing those letters.
    const auto hotel = web.data_folder() / "Compañía Año" / "hotel.fdb";
    std::filesystem::create_directories(hotel.parent_path());
    std::filesystem::copy_file(web.database(), hotel);
    web.SetListaBD({CommaTextJoin({"Hotel Peñíscola", "0.0.0.0", hotel.string()})});
    web.Start();
    const auto r = web.Login("recepcion", "Recepción1", "Hotel Peñíscola");
    EXPECT_EQ(r.Result(1), 0) << r.body;
    EXPECT_EQ(web.LogMessages().back(), "Login correcto");
}

// Fixes "now" for a test, and lets the clock run again when the test ends.
struct RelojFijo {
    explicit RelojFijo(clock::TimePoint ahora) { clock::SetNowForTesting(ahora); }
    ~RelojFijo() { clock::SetNowForTesting(std::nullopt); }
    RelojFijo(const RelojFijo&) = delete;
    RelojFijo& operator=(const RelojFijo&) = delete;
};

// Guessing a password: after five failures the name is refused at that address at once,
// without a check, until the window ends; another name or another address logs in.
TEST(LoginBDString, WrongPasswordsLockTheNameAtThatAddressForAWhile) {
    // A fixed start lets the test pass the lock window by moving the clock instead of waiting.
    const auto inicio = std::chrono::system_clock::from_time_t(1'800'000'000);
    const RelojFijo reloj(inicio);
    StaffFixture web;
    web.Start();
    const std::string incorrecta = "Error haciendo login. Contraseña incorrecta.";
    const std::string bloqueada =
        "Demasiados intentos de login fallidos. Vuelva a intentarlo dentro de 1 minuto.";
    const std::size_t antes = web.LogMessages().size();
    // Attempts 0 to 4 are checked and answered as a wrong password; every attempt from 5 to 29 is
    // refused with the lock text.
    for (int i = 0; i < 30; ++i) {
        const auto r = web.Login("recepcion", "mala" + std::to_string(i));
        ASSERT_EQ(r.Result(1), -1);
        EXPECT_EQ(r.Result(0), i < 5 ? incorrecta : bloqueada) << "attempt " << i;
    }
    // The right password, and the name spelt otherwise, are refused as well.
    EXPECT_EQ(web.Login("recepcion", "Recepción1").Result(0), bloqueada);
    // Upper case and a trailing space still hit the lock, so the lock treats them as the same
    // name.
    EXPECT_EQ(web.Login("RECEPCION ", "Recepción1").Result(0), bloqueada);
    const auto log = Desde(web.LogMessages(), antes);
    // Only the five checked attempts write the wrong-password line, and the lock writes one line
    // for its whole window rather than one per refusal.
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "Vestora Mobile. Error haciendo login. Usuario o contraseña incorrectas."),
              5);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.find("bloqueado") != l.npos; }),
              1);
    EXPECT_TRUE(Contiene(log,
                         "Vestora Mobile. Login de recepcion desde 127.0.0.1 bloqueado 1 "
                         "minuto tras varios intentos fallidos."));

    // The lock covers only that name at that address, so admin still logs in from the same
    // address.
    EXPECT_EQ(web.Login("admin", "admin").Result(1), 0);
    web.NewSession();
    web.CallFrom("127.0.0.2");
    EXPECT_EQ(web.Login("recepcion", "Recepción1").Result(1), 0);
    web.NewSession();
    // Back to the address of the first attempts, where recepcion is locked.
    web.CallFrom("");
    // 61 seconds is past the one-minute window, so the right password is checked and accepted
    // again.
    clock::SetNowForTesting(inicio + std::chrono::seconds(61));
    EXPECT_EQ(web.Login("recepcion", "Recepción1").Result(1), 0);
}

// Counts the lines equal to linea as a whole, not lines that merely contain it.
std::size_t Cuantas(const std::vector<std::string>& log, const std::string& linea) {
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), linea));
}

// A guesser sending its guesses at once: they are counted before they are checked, so
// no more are checked than the count allows, both before the lock and after its window.
TEST(LoginBDString, GuessesSentAtOnceAreCheckedNoMoreThanTheCountAllows) {
    const auto inicio = std::chrono::system_clock::from_time_t(1'800'000'000);
    const RelojFijo reloj(inicio);
    StaffFixture web;
    web.Start();
    const std::string comprobada =
        "Vestora Mobile. Error haciendo login. Usuario o contraseña incorrectas.";
    // Each thread calls with its own empty session and its own wrong password. All threads are
    // joined before the log is read, so every reply and log line of the batch is present.
    auto aLaVez = [&](int n) {
        std::vector<std::thread> hilos;
        for (int i = 0; i < n; ++i) {
            hilos.emplace_back([&web, i] {
                std::string sesion;
                const auto r = web.CallIn(sesion, "LoginBDString",
                                          {std::string(StaffFixture::kHotel), "", "recepcion",
                                           "mala" + std::to_string(i), ""},
                                          StaffFixture::kUsuarioApp);
                EXPECT_EQ(r.Result(1), -1) << r.body;
            });
        }
        for (auto& h : hilos) h.join();
    };
    std::size_t antes = web.LogMessages().size();
    // Of 64 guesses sent at once, 5 are checked, the same as one by one, and one lock line is
    // written.
    aLaVez(64);
    auto log = Desde(web.LogMessages(), antes);
    EXPECT_EQ(Cuantas(log, comprobada), 5u);
    EXPECT_EQ(Cuantas(log,
                      "Vestora Mobile. Login de recepcion desde 127.0.0.1 bloqueado 1 minuto "
                      "tras varios intentos fallidos."),
              1u);

    // Past the first window, one guess is checked before the name locks again, now for 2 minutes
    // instead of 1.
    clock::SetNowForTesting(inicio + std::chrono::seconds(61));
    antes = web.LogMessages().size();
    aLaVez(64);
    log = Desde(web.LogMessages(), antes);
    EXPECT_EQ(Cuantas(log, comprobada), 1u);
    EXPECT_EQ(Cuantas(log,
                      "Vestora Mobile. Login de recepcion desde 127.0.0.1 bloqueado 2 "
                      "minutos tras varios intentos fallidos."),
              1u);
}

// Staff devices behind one router logging in together as one user: attempts that find
// every check of the name running wait for one, so all get in and none is told of failed
// attempts that never happened.
TEST(LoginBDString, RightPasswordsSentAtOnceAllLogIn) {
    StaffFixture web;
    web.Workers(8);  // as the service has: more checks at once than a name may have
    web.Start();
    constexpr int kDispositivos = 32;
    // Each thread writes only its own slot, so the vector needs no lock. A failure keeps the reply
    // body for the message.
    std::vector<std::string> errores(kDispositivos);
    std::vector<std::thread> hilos;
    for (int i = 0; i < kDispositivos; ++i) {
        hilos.emplace_back([&web, &errores, i] {
            std::string sesion;
            const auto r = web.CallIn(sesion, "LoginBDString",
                                      {std::string(StaffFixture::kHotel), "", "recepcion",
                                       "Recepción1", ""},
                                      StaffFixture::kUsuarioApp);
            errores[i] = r.status == 200 && r.Result(1) == 0 ? "" : r.body;
        });
    }
    for (auto& h : hilos) h.join();
    for (int i = 0; i < kDispositivos; ++i) EXPECT_EQ(errores[i], "") << "device " << i;
    // All 32 logins were checked and logged as successes; the lock refused none of them.
    EXPECT_EQ(Cuantas(web.LogMessages(), "Login correcto"), std::size_t{kDispositivos});
}

// One address trying many names locks itself: a name locked at another address stays
// locked, and the flood's address gets no further check even with the right password,
// while the rest log in as before. Each refusal writes nothing.
TEST(LoginBDString, ManyNamesFromOneAddressLockThatAddress) {
    StaffFixture web;
    web.Start();
    const std::string bloqueada =
        "Demasiados intentos de login fallidos. Vuelva a intentarlo dentro de 1 minuto.";
    // Five wrong passwords from the default address lock recepcion there.
    for (int i = 0; i < 5; ++i) web.Login("recepcion", "mala");
    ASSERT_EQ(web.Login("recepcion", "Recepción1").Result(0), bloqueada);

    web.NewSession();
    web.CallFrom("127.0.0.2");
    const std::size_t antes = web.LogMessages().size();
    // Forty names from one address: the first 20 are checked, then the address locks and the other
    // 20 are refused without writing a line.
    for (int i = 0; i < 40; ++i) web.Login("nadie" + std::to_string(i), "mala");
    const auto log = Desde(web.LogMessages(), antes);
    EXPECT_EQ(
        Cuantas(log, "Vestora Mobile. Error haciendo login. Usuario o contraseña incorrectas."),
        20u);
    EXPECT_EQ(Cuantas(log,
                      "Vestora Mobile. Logins desde 127.0.0.2 bloqueados 1 minuto tras "
                      "varios intentos fallidos."),
              1u);
    // 20 check lines plus the address lock line, and nothing for the refusals.
    EXPECT_EQ(log.size(), 21u) << "one line per check and one per window";
    // The address lock refuses even the right password, with the same text a name lock gives.
    EXPECT_EQ(web.Login("recepcion", "Recepción1").Result(0), bloqueada);

    web.NewSession();
    web.CallFrom("");
    // At the first address, recepcion's own lock still holds, while admin logs in.
    EXPECT_EQ(web.Login("recepcion", "Recepción1").Result(0), bloqueada);
    EXPECT_EQ(web.Login("admin", "admin").Result(1), 0);
}

}  // namespace
}  // namespace vivi::test
