// Who gets in when the service has a client password, and how refusals are logged.
#include "core/service/credencial_clientes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ini/ini_file.h"
#include "core/ini/password_guardada.h"
#include "support/recording_logger.h"
#include "support/temp_dir.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;

// The Authorization header of a Basic "user:password".
std::string Basic(const std::string& credenciales) {
    // Reuses CodificarPassword and strips its kPrefijoPassword, so the text after the scheme name
    // is the encoded user:password pair.
    return "Basic " + CodificarPassword(credenciales).substr(kPrefijoPassword.size());
}

// The methods the staff app may call without the client password. The cases below show that the
// match ignores case but takes no extra prefix such as update.
NombresMetodos MetodosPersonal() { return {"GetListaBD", "LoginBDString"}; }

// Counts refusal lines by their fixed opening text, so lock notices and other service lines are
// left out.
std::size_t Rechazos(const test::RecordingLogger& log) {
    std::size_t n = 0;
    for (const auto& l : log.service())
        if (l.texto.starts_with("Petición rechazada sin la contraseña de cliente: ")) ++n;
    return n;
}

using http::Admission;

// One row of the admission table: the Authorization header sent, the method called (empty for a
// close) and the Admission expected.
struct Caso {
    const char* nombre;
    std::string authorization;
    const char* metodo;
    Admission admision;
};

// Only the password proves who opens a session; the staff app proves itself by its login.
TEST(CredencialClientes, OnlyTheRightPasswordOrTheStaffAppOnItsOwnMethodsGetIn) {
    test::RecordingLogger log;
    // The password itself holds a colon. The cases therefore show that only the first colon splits
    // user from password, and that the whole rest must match exactly: a prefix or a trailing space
    // is refused.
    CredencialClientes c(log, "s3cr\xC3\xA9t:x", MetodosPersonal());
    ASSERT_TRUE(c.Activa());
    // kProven is a request that showed the password, kAdmitted one let in without it, and kRefused
    // one turned away. VSMB with an empty password gets kAdmitted only on its listed methods or a
    // close, and only in exactly that case. With the password, it is kProven on any method.
    for (const Caso& k : std::initializer_list<Caso>{
             {"right password", Basic("web:s3cr\xC3\xA9t:x"), "AnularReservaWeb",
              Admission::kProven},
             {"right password, any user", Basic(":s3cr\xC3\xA9t:x"), "GetDatosCliente",
              Admission::kProven},
             {"right password, close", Basic("web:s3cr\xC3\xA9t:x"), "", Admission::kProven},
             {"no header", "", "GetRegimenesJSON", Admission::kRefused},
             {"no password", Basic("web:"), "GetRegimenesJSON", Admission::kRefused},
             {"user only", Basic("web"), "GetRegimenesJSON", Admission::kRefused},
             {"wrong password", Basic("web:mala"), "GetRegimenesJSON", Admission::kRefused},
             {"a prefix of it", Basic("web:s3cr\xC3\xA9t"), "GetRegimenesJSON",
              Admission::kRefused},
             {"it and more", Basic("web:s3cr\xC3\xA9t:x "), "GetRegimenesJSON",
              Admission::kRefused},
             {"not Basic", "Bearer s3cr\xC3\xA9t:x", "GetRegimenesJSON", Admission::kRefused},
             {"close without it", "", "", Admission::kRefused},
             {"staff app, its method", Basic("VSMB:"), "GetListaBD", Admission::kAdmitted},
             {"staff app, name in any case", Basic("VSMB:"), "loginbdstring", Admission::kAdmitted},
             {"staff app, close", Basic("VSMB:"), "", Admission::kAdmitted},
             {"staff app, booking method", Basic("VSMB:"), "GetDatosCliente", Admission::kRefused},
             {"staff app, POST form", Basic("VSMB:"), "updateGetListaBD", Admission::kRefused},
             {"staff app with it, booking method", Basic("VSMB:s3cr\xC3\xA9t:x"), "GetDatosCliente",
              Admission::kProven},
             {"staff user in other case", Basic("vsmb:"), "GetListaBD", Admission::kRefused},
         }) {
        // Every row uses one address; that address is what refusal logging and the lockout key on.
        EXPECT_EQ(c.Admite(k.authorization, "10.0.0.1", k.metodo), k.admision) << k.nombre;
    }
}

TEST(CredencialClientes, WithoutAPasswordEveryoneGetsInAndTheServerHasNoCheck) {
    test::RecordingLogger log;
    // Shared, because ConCredencial is given the same pointer to build the server hooks.
    auto c = std::make_shared<CredencialClientes>(log, "", MetodosPersonal());
    EXPECT_FALSE(c->Activa());
    EXPECT_EQ(c->Admite("", "10.0.0.1", "GetDatosCliente"), Admission::kAdmitted);
    // With no password, the admit hook is left empty, so the server runs no check at all, and
    // nothing is logged.
    EXPECT_FALSE(static_cast<bool>(ConCredencial({}, c).admit));
    EXPECT_TRUE(log.service().empty());

    auto activa = std::make_shared<CredencialClientes>(log, "clave", MetodosPersonal());
    const auto hooks = ConCredencial({}, activa);
    ASSERT_TRUE(static_cast<bool>(hooks.admit));
    // When active, the hooks carry the realm sent with a 401 and an admit function that answers as
    // Admite does.
    EXPECT_EQ(hooks.realm, "VivizodOvo");
    EXPECT_EQ(hooks.admit(Basic("web:clave"), "10.0.0.1", "GetRegimenes"), Admission::kProven);
    EXPECT_EQ(hooks.admit(Basic("web:otra"), "10.0.0.1", "GetRegimenes"), Admission::kRefused);
}

// A password that was set but cannot be read closes the service to all but the staff app,
// and says why at level 2; only one left out (or set empty, which is said too) leaves it
// open.
TEST(CredencialClientes, ReadsTheStoredFormAndOneSetButUnreadableLetsOnlyTheStaffAppIn) {
    // activa is also true for a password that was set but cannot be read. In that case entra is
    // empty and only the staff app gets in.
    struct CasoIni {
        const char* fichero;
        bool activa;
        const char* entra;  // a password that gets in, "" for none
        const char* linea;  // what the level-2 line says, nullptr for no line
    };
    // Rows cover: no file, no key, an empty key, the b64: form with and without a byte order mark
    // and CRLF endings, and a plain value taken as is. They also cover keys that exist but cannot
    // be read: bad encoding, an empty encoded value, a key outside any section, a key under
    // another section, a repeated section and a repeated key.
    for (const CasoIni& k : std::initializer_list<CasoIni>{
             {"", false, "", nullptr},
             {"[Server]\nHttpPort=1\n", false, "", nullptr},
             {"[Server]\nPasswordClientes=\n", false, "", "PasswordClientes está vacía"},
             {"[Server]\nPasswordClientes=b64:Y2xhdmU=\n", true, "clave", nullptr},
             {"\xEF\xBB\xBF[Server]\r\nPasswordClientes=b64:Y2xhdmU=\r\n", true, "clave", nullptr},
             {"[Server]\nPasswordClientes=a mano\n", true, "a mano", nullptr},
             {"[Server]\nPasswordClientes=b64:%%%\n", true, "", "PasswordClientes mal codificada"},
             {"[Server]\nPasswordClientes=b64:\n", true, "", "PasswordClientes=b64: es una contraseña vacía"},
             {"PasswordClientes=b64:Y2xhdmU=\n[Server]\nHttpPort=1\n", true, "",
              "PasswordClientes de la línea 1 (fuera de toda sección) no se lee"},
             {"[Sever]\nPasswordClientes=clave\n", true, "", "(en [Sever]) no se lee"},
             {"[Server]\nPasswordClientes=\n[Server]\nPasswordClientes=clave\n", true, "",
              "línea 4 (en una sección [Server] repetida) no se lee"},
             {"[Server]\nPasswordClientes=\nPasswordClientes=clave\n", true, "",
              "línea 3 (repetida en [Server]) no se lee"},
         }) {
        test::TempDir dir;
        // Binary mode writes the bytes as given, so the mark and the CRLF endings reach TIniFile
        // unchanged.
        std::ofstream(dir.path() / "VivizodOvo.ini", std::ios::binary) << k.fichero;
        TIniFile ini(dir.path() / "VivizodOvo.ini");
        // A fresh logger for each row, so exactly one level-2 line, or none, can be checked.
        test::RecordingLogger log;
        const auto c = CredencialClientes::Leer(log, ini, MetodosPersonal());
        const std::string que = k.fichero;
        EXPECT_EQ(c->Activa(), k.activa) << que;
        if (k.linea) {
            ASSERT_EQ(log.service().size(), 1u) << que;
            EXPECT_EQ(log.service().front().nivel, kError) << que;
            EXPECT_NE(log.service().front().texto.find(k.linea), std::string::npos)
                << que << ": " << log.service().front().texto;
        } else {
            EXPECT_TRUE(log.service().empty()) << que;
        }
        // An inactive credential admits everyone, so the admission checks below apply only to
        // active rows.
        if (!k.activa) continue;
        if (*k.entra) {
            EXPECT_EQ(c->Admite(Basic(std::string("web:") + k.entra), "10.0.0.1", "X"),
                      Admission::kProven)
                << que;
        }
        // An empty password and the stored b64: text itself are refused in every active row.
        EXPECT_EQ(c->Admite(Basic("web:"), "10.0.0.1", "X"), Admission::kRefused) << que;
        EXPECT_EQ(c->Admite(Basic("web:b64:%%%"), "10.0.0.1", "X"), Admission::kRefused) << que;
        // clave gets in only where the stored value reads as clave. For the unreadable rows that
        // hold clave, this proves the key's text was not used as the password.
        EXPECT_EQ(c->Admite(Basic("web:clave"), "10.0.0.1", "GetDatosCliente"),
                  std::string(k.entra) == "clave" ? Admission::kProven : Admission::kRefused)
            << que;
        // The staff app keeps its own methods whether the password was read or not.
        EXPECT_EQ(c->Admite(Basic("VSMB:"), "10.0.0.1", "GetListaBD"), Admission::kAdmitted) << que;
    }
}

// Pins the clock to a fixed instant for each test and restores the real clock afterwards, so the
// minute-long logging and lock windows are stepped with Pasan instead of waited out.
class RegistroRechazos : public testing::Test {
  protected:
    void SetUp() override { clock::SetNowForTesting(inicio_); }
    void TearDown() override { clock::SetNowForTesting(std::nullopt); }
    // Moves the pinned clock and keeps inicio_ as the current time, so steps add up: Pasan(59s)
    // then Pasan(1s) is 60 s from the start.
    void Pasan(std::chrono::seconds s) { clock::SetNowForTesting(inicio_ += s); }
    bool Rechaza(const std::string& ip) {
        // A wrong password: a guess that counts toward the address's lock.
        return c_.Admite(Basic("web:mala"), ip, "X") == Admission::kRefused;
    }
    // A refusal that is no guess: the request carries no password.
    bool RechazaSinPassword(const std::string& ip) {
        return c_.Admite(Basic("web:"), ip, "X") == Admission::kRefused;
    }

    clock::TimePoint inicio_ = std::chrono::system_clock::from_time_t(1'800'000'000);
    test::RecordingLogger log_;
    // Declared after log_, so the logger it is handed is already built.
    CredencialClientes c_{log_, "clave", MetodosPersonal()};
};

TEST_F(RegistroRechazos, OneLinePerAddressAndMinute) {
    ASSERT_TRUE(Rechaza("10.0.0.1"));
    // A second refusal from the same address in the same minute writes nothing.
    ASSERT_TRUE(Rechaza("10.0.0.1"));
    EXPECT_EQ(Rechazos(log_), 1u);
    ASSERT_EQ(log_.service().size(), 1u);
    EXPECT_EQ(log_.service()[0].nivel, kAviso);
    EXPECT_EQ(log_.service()[0].texto, "Petición rechazada sin la contraseña de cliente: 10.0.0.1");

    Rechaza("10.0.0.2");
    EXPECT_EQ(Rechazos(log_), 2u);
    Pasan(59s);
    Rechaza("10.0.0.1");
    EXPECT_EQ(Rechazos(log_), 2u);
    // At 59 s the address is still silent; at 60 s from its last logged line it is logged again.
    // The unlogged refusal at 59 s did not restart the minute.
    Pasan(1s);
    Rechaza("10.0.0.1");
    EXPECT_EQ(Rechazos(log_), 3u);

    // A clock set back does not silence an address.
    clock::SetNowForTesting(inicio_ - 1h);
    // A time before the last logged line does not hold the address silent: a negative elapsed time
    // counts as expired.
    Rechaza("10.0.0.1");
    EXPECT_EQ(Rechazos(log_), 4u);
}

TEST_F(RegistroRechazos, TheAddressTableStaysBoundedAndForgetsOldAddresses) {
    // Refusals without a password make no guesses, so these addresses fill only the logging table
    // and set off no lock. Addresses run as 10.1.x.y, with x = i / 256 and y = i % 256, so i = 300
    // gives 10.1.1.44.
    const std::size_t n = CredencialClientes::kMaxDirecciones + 100;
    for (std::size_t i = 0; i < n; ++i)
        RechazaSinPassword("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    // The table stops at kMaxDirecciones, and the 100 addresses beyond it are not logged.
    EXPECT_EQ(c_.DireccionesRecordadas(), CredencialClientes::kMaxDirecciones);
    EXPECT_EQ(Rechazos(log_), CredencialClientes::kMaxDirecciones);

    // After 61 s every entry is past its minute, and the next refusal drops them all, leaving only
    // the new address.
    Pasan(61s);
    RechazaSinPassword("10.9.9.9");
    EXPECT_EQ(c_.DireccionesRecordadas(), 1u);
    EXPECT_EQ(Rechazos(log_), CredencialClientes::kMaxDirecciones + 1);
}

// The server asks from every worker thread at once: each address is still logged once.
TEST_F(RegistroRechazos, ConcurrentRefusalsLogEachAddressOnce) {
    std::vector<std::thread> hilos;
    for (int h = 0; h < 8; ++h) {
        // 8 threads each refuse the same 20 addresses, 1600 refusals in all, and only the first
        // refusal per address may be logged.
        hilos.emplace_back([this] {
            for (int i = 0; i < 200; ++i) {
                Rechaza("10.2.0." + std::to_string(i % 20));
                c_.Admite(Basic("web:clave"), "10.2.0.1", "X");
            }
        });
    }
    for (auto& h : hilos) h.join();
    EXPECT_EQ(Rechazos(log_), 20u);
    EXPECT_EQ(c_.DireccionesRecordadas(), 20u);
}

// Counts lock notices by their opening text.
std::size_t Bloqueos(const test::RecordingLogger& log) {
    std::size_t n = 0;
    for (const auto& l : log.service())
        if (l.texto.starts_with("Contraseña de cliente desde ")) ++n;
    return n;
}

// Guessing the password: after five wrong ones the address gets 401 without a check, the
// right password too, for a window that grows with each lock; one line per window, and
// the refusals within it write nothing. Other addresses, and the staff app on its own
// methods, go on as before.
TEST_F(RegistroRechazos, WrongPasswordsLockTheAddressOutForAGrowingWindow) {
    // The fifth wrong password from one address locks it for one minute and writes the lock line.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Rechaza("10.0.0.1"));
    ASSERT_EQ(Bloqueos(log_), 1u);
    EXPECT_EQ(log_.service().back(),
              (test::RecordingLogger::Line{
                  kAviso,
                  "Contraseña de cliente desde 10.0.0.1 bloqueada 1 minuto tras varios "
                  "intentos fallidos."}));
    // The line count before the 300 calls below, none of which may add a line.
    const auto lineas = log_.service().size();
    struct Caso {
        const char* nombre;
        std::string authorization;
        const char* ip;
        const char* metodo;
        Admission admision;
    };
    for (const Caso& k : std::initializer_list<Caso>{
             {"wrong, locked address", Basic("web:mala"), "10.0.0.1", "X", Admission::kRefused},
             {"right, locked address", Basic("web:clave"), "10.0.0.1", "X", Admission::kRefused},
             {"without, locked address", "", "10.0.0.1", "X", Admission::kRefused},
             {"staff app, locked address", Basic("VSMB:"), "10.0.0.1", "GetListaBD",
              Admission::kAdmitted},
             {"staff app with it, locked address", Basic("VSMB:clave"), "10.0.0.1", "GetListaBD",
              Admission::kAdmitted},
             {"right, other address", Basic("web:clave"), "10.0.0.2", "X", Admission::kProven},
         }) {
        // Each case is repeated 50 times, showing that the lock neither lifts nor logs again under
        // repeated tries.
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(c_.Admite(k.authorization, k.ip, k.metodo), k.admision) << k.nombre;
    }
    EXPECT_EQ(log_.service().size(), lineas);

    // The first lock has ended, yet a single further wrong password locks again at once, now for 2
    // minutes: failures before a lock still count after it.
    Pasan(60s);
    ASSERT_TRUE(Rechaza("10.0.0.1"));
    EXPECT_EQ(log_.service().back().texto,
              "Contraseña de cliente desde 10.0.0.1 bloqueada 2 minutos tras varios intentos "
              "fallidos.");
    Pasan(119s);
    // At 119 s into the 2-minute lock even the right password is refused; at 120 s it is admitted.
    EXPECT_EQ(c_.Admite(Basic("web:clave"), "10.0.0.1", "X"), Admission::kRefused);
    Pasan(1s);
    EXPECT_EQ(c_.Admite(Basic("web:clave"), "10.0.0.1", "X"), Admission::kProven);
    // The success reset the count, so four failures after it stay below five and write no third
    // lock line.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Rechaza("10.0.0.1"));
    EXPECT_EQ(Bloqueos(log_), 2u) << "a success forgets the earlier failures";
}

// The booking engine sends the right password on many calls at once: none is turned away,
// beside a guesser at another address that is.
TEST_F(RegistroRechazos, TheRightPasswordSentAtOnceIsNeverTurnedAway) {
    std::atomic<int> rechazadas{0};
    std::vector<std::thread> hilos;
    for (int h = 0; h < 8; ++h) {
        hilos.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (c_.Admite(Basic("web:clave"), "10.3.0.1", "X") != Admission::kProven)
                    ++rechazadas;
                Rechaza("10.3.0.2");
            }
        });
    }
    for (auto& h : hilos) h.join();
    EXPECT_EQ(rechazadas.load(), 0);
    EXPECT_EQ(Bloqueos(log_), 1u);
}

// Wrong passwords from more addresses than are remembered, and than their groups (each
// IPv4 address its own) are: those beyond share one count, which locks them out together,
// while a booking engine that was already calling goes on.
TEST_F(RegistroRechazos, AFloodFromMoreAddressesThanRememberedSparesTheEngine) {
    ASSERT_EQ(c_.Admite(Basic("web:clave"), "10.5.0.1", "X"), Admission::kProven);
    // 2 * kMaxEntradas + 30 distinct addresses outnumber the remembered entries, so the extra ones
    // share one failure count.
    for (std::size_t i = 0; i < 2 * IntentosLogin::kMaxEntradas + 30; ++i)
        Rechaza("10.6." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    EXPECT_EQ(c_.Admite(Basic("web:clave"), "10.5.0.1", "X"), Admission::kProven);
    EXPECT_EQ(c_.Admite(Basic("web:clave"), "10.7.0.1", "X"), Admission::kRefused);
    std::size_t compartidas = 0;
    for (const auto& l : log_.service())
        if (l.texto.find(" y otras direcciones bloqueada 1 minuto") != std::string::npos)
            ++compartidas;
    // The shared lock is logged once, naming the group rather than each address.
    EXPECT_EQ(compartidas, 1u);
}

}  // namespace
}  // namespace vivi
