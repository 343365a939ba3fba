#include "core/app/cerrojo_carpeta.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/esperar.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vivi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The folder a spawned copy of this program works on (see CerrojoCarpetaHijo below).
constexpr const char* kCarpetaHijo = "VIVI_TEST_CARPETA_CERROJO";

std::string Pid(pid_t pid) { return std::to_string(pid); }

// The refusal's text, or "" when the lock was taken.
std::string Rechazo(const fs::path& carpeta) {
    try {
        CerrojoCarpeta c(carpeta);
        return "";
    } catch (const CarpetaOcupada& e) {
        return e.what();
    }
}

TEST(CerrojoCarpeta, ASecondTakerIsRefusedWithTheHoldersIdUntilTheHolderLetsGo) {
    test::TempDir dir;
    {
        CerrojoCarpeta primero(dir.path());
        EXPECT_EQ(test::LeerFichero(dir.path() / kFicheroCerrojo), Pid(::getpid()) + "\n");
        EXPECT_EQ(Rechazo(dir.path()), "La carpeta de datos " + dir.path().string() +
                                           " ya la usa otro proceso de VivizodOvo (PID " +
                                           Pid(::getpid()) + "). Este proceso se detiene.");
        // The refused taker left the holder's file as it was.
        EXPECT_EQ(test::LeerFichero(dir.path() / kFicheroCerrojo), Pid(::getpid()) + "\n");
    }
    EXPECT_EQ(Rechazo(dir.path()), "");
}

// What a killed holder leaves (its file, with its id) holds no lock: the next start takes
// the folder and writes its own id.
TEST(CerrojoCarpeta, AFileLeftByAKilledHolderIsTakenOver) {
    test::TempDir dir;
    std::ofstream(dir.path() / kFicheroCerrojo) << "4194303\n";
    CerrojoCarpeta c(dir.path());
    EXPECT_EQ(test::LeerFichero(dir.path() / kFicheroCerrojo), Pid(::getpid()) + "\n");
}

TEST(CerrojoCarpeta, AFolderThatCannotHoldTheFileIsRefused) {
    test::TempDir dir;
    EXPECT_EQ(Rechazo(dir.path() / "no-existe"),
              "No se puede bloquear la carpeta de datos " + (dir.path() / "no-existe").string() +
                  ": No such file or directory. El servicio se detiene.");
}

// A variable that does not name this folder's file (garbage, a closed descriptor, another
// file) hands nothing over: the lock is taken as at any start, and the variable is gone.
TEST(CerrojoCarpeta, AHandOverThatIsNotThisFoldersFileIsIgnored) {
    test::TempDir dir;
    const int otro = ::open((dir.path() / "otro").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(otro, 0);
    const std::vector<std::string> valores = {"x", "3x", "-1", "999999", std::to_string(otro)};
    for (const std::string& valor : valores) {
        SCOPED_TRACE(valor);
        ::setenv(kVariableCerrojo, valor.c_str(), 1);
        {
            CerrojoCarpeta c(dir.path());
            EXPECT_EQ(std::getenv(kVariableCerrojo), nullptr);
            EXPECT_NE(Rechazo(dir.path()), "");
        }
        EXPECT_EQ(Rechazo(dir.path()), "");
    }
    ::close(otro);
}

// The daily restart replaces the process image. The folder must stay locked all through
// the exec and the new image's start, and the new image must take the lock over (a lock
// let go and taken again would leave a moment in which a second process gets the folder).
TEST(CerrojoCarpeta, TheRestartsNewImageKeepsTheFolderWithoutAGap) {
    test::TempDir dir;
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=CerrojoCarpetaHijo.*"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> entorno = {std::string(kCarpetaHijo) + "=" + dir.path().string()};
    for (char** e = environ; *e != nullptr; ++e) entorno.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& v : entorno) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
    pid_t hijo = -1;
    ASSERT_EQ(posix_spawn(&hijo, argv[0], &acciones, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&acciones);

    const std::string rechazo = "La carpeta de datos " + dir.path().string() +
                                " ya la usa otro proceso de VivizodOvo (PID " + Pid(hijo) +
                                "). Este proceso se detiene.";
    ASSERT_TRUE(test::EsperarA([&] { return fs::exists(dir.path() / "tomada"); }, 60s));
    // From the first image's lock to the new image's, every try is refused.
    int intentos = 0;
    const auto fin = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(dir.path() / "adoptada") && std::chrono::steady_clock::now() < fin) {
        ASSERT_EQ(Rechazo(dir.path()), rechazo) << "after " << intentos << " tries";
        ++intentos;
    }
    ASSERT_TRUE(fs::exists(dir.path() / "adoptada"));
    EXPECT_EQ(Rechazo(dir.path()), rechazo);

    std::ofstream(dir.path() / "fin") << "";
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
    EXPECT_EQ(Rechazo(dir.path()), "");
}

// Run only by the test above, as a copy of this program: the first image takes the folder
// and replaces itself as the daily restart does; the new image takes the lock over, says
// so and holds it until told to end.
TEST(CerrojoCarpetaHijo, TakesTheFolderAndReplacesItself) {
    const char* carpeta = std::getenv(kCarpetaHijo);
    if (carpeta == nullptr) GTEST_SKIP() << "run by TheRestartsNewImageKeepsTheFolderWithoutAGap";
    const fs::path dir = carpeta;
    const bool nueva = std::getenv(kVariableCerrojo) != nullptr;
    CerrojoCarpeta cerrojo(dir);
    if (!nueva) {
        std::ofstream(dir / "tomada") << "";
        std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=CerrojoCarpetaHijo.*"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        cerrojo.Reemplazar(argv.data());
        FAIL() << "exec failed";
    }
    std::ofstream(dir / "adoptada") << "";
    EXPECT_TRUE(test::EsperarA([&] { return fs::exists(dir / "fin"); }, 120s));
}

}  // namespace
}  // namespace vivi
