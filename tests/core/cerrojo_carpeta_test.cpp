#include "core/app/cerrojo_carpeta.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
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

// Every entry of a folder, by name, with its inode and (for a plain file) its bytes.
std::map<std::string, std::string> Entradas(const fs::path& carpeta) {
    std::map<std::string, std::string> entradas;
    for (const auto& e : fs::directory_iterator(carpeta)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        entradas[e.path().filename().string()] =
            std::to_string(st.st_ino) +
            (S_ISREG(st.st_mode) ? " " + test::LeerFichero(e.path()) : "");
    }
    return entradas;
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

// What an administrator or a stray program may do to the id file while the service runs.
// None of it lets a second taker in or makes it touch the folder; once the holder lets go,
// the next one takes the folder, writing its id where a plain file can hold it and never
// through a link.
struct CasoFichero {
    const char* nombre;
    std::function<void(const fs::path&)> hacer;
    std::string pid;  // what the refusal says of the holder ("" : no id)
};

TEST(CerrojoCarpeta, NothingDoneToTheIdFileLetsASecondTakerIn) {
    const std::vector<CasoFichero> casos = {
        {"deleted", [](const fs::path& f) { fs::remove(f); }, ""},
        {"replaced by another file",
         [](const fs::path& f) {
             std::ofstream(f.parent_path() / "nuevo") << "4194303\n";
             fs::rename(f.parent_path() / "nuevo", f);
         },
         "4194303"},
        {"emptied", [](const fs::path& f) { std::ofstream(f, std::ios::trunc); }, ""},
        {"replaced by a link",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_symlink(f.parent_path() / "victima", f);
         },
         ""},
        {"replaced by a folder",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directory(f);
         },
         ""},
        {"replaced by a pipe",
         [](const fs::path& f) {
             fs::remove(f);
             ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0);
         },
         ""},
    };
    for (const CasoFichero& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        test::TempDir dir;
        const fs::path fichero = dir.path() / kFicheroCerrojo;
        std::ofstream(dir.path() / "victima") << "intacto";
        {
            CerrojoCarpeta primero(dir.path());
            caso.hacer(fichero);
            const auto antes = Entradas(dir.path());
            EXPECT_EQ(Rechazo(dir.path()),
                      "La carpeta de datos " + dir.path().string() +
                          " ya la usa otro proceso de VivizodOvo" +
                          (caso.pid.empty() ? "" : " (PID " + caso.pid + ")") +
                          ". Este proceso se detiene.");
            EXPECT_EQ(Entradas(dir.path()), antes);
        }
        EXPECT_EQ(Rechazo(dir.path()), "");
        EXPECT_EQ(test::LeerFichero(dir.path() / "victima"), "intacto");
        if (fs::is_regular_file(fs::symlink_status(fichero)) || !fs::exists(fichero)) {
            CerrojoCarpeta c(dir.path());
            EXPECT_EQ(test::LeerFichero(fichero), Pid(::getpid()) + "\n");
        }
    }
}

// Every name of the folder reaches the one lock.
TEST(CerrojoCarpeta, AnotherNameOfTheFolderIsRefused) {
    test::TempDir dir;
    const fs::path carpeta = dir.path() / "Vestora";
    fs::create_directory(carpeta);
    fs::create_directory_symlink(carpeta, dir.path() / "enlace");
    CerrojoCarpeta primero(carpeta);
    for (const fs::path& nombre :
         {dir.path() / "enlace", fs::path(carpeta.string() + "/"), carpeta / ".",
          carpeta / ".." / "Vestora"}) {
        SCOPED_TRACE(nombre);
        EXPECT_EQ(Rechazo(nombre), "La carpeta de datos " + nombre.string() +
                                       " ya la usa otro proceso de VivizodOvo (PID " +
                                       Pid(::getpid()) + "). Este proceso se detiene.");
    }
}

TEST(CerrojoCarpeta, AFolderThatCannotHoldTheFileIsRefused) {
    test::TempDir dir;
    EXPECT_EQ(Rechazo(dir.path() / "no-existe"),
              "No se puede bloquear la carpeta de datos " + (dir.path() / "no-existe").string() +
                  ": No such file or directory. El servicio se detiene.");
}

// A variable that does not name this folder (garbage, a closed descriptor, a file, the id
// file among them, another folder) hands nothing over: the lock is taken as at any start,
// and the variable is gone.
TEST(CerrojoCarpeta, AHandOverThatIsNotThisFolderIsIgnored) {
    test::TempDir dir;
    test::TempDir otra;
    const int otro = ::open((dir.path() / "otro").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const int fichero =
        ::open((dir.path() / kFicheroCerrojo).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const int carpeta = ::open(otra.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(otro, 0);
    ASSERT_GE(fichero, 0);
    ASSERT_GE(carpeta, 0);
    const std::vector<std::string> valores = {"x",
                                              "3x",
                                              "-1",
                                              "999999",
                                              std::to_string(otro),
                                              std::to_string(fichero),
                                              std::to_string(carpeta)};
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
    for (const int fd : {otro, fichero, carpeta}) ::close(fd);
}

// A descriptor of this very folder is not taken on trust: while another holds the lock, a
// variable that names one still gets the refusal.
TEST(CerrojoCarpeta, AHandedOverFolderThatAnotherHoldsIsRefused) {
    test::TempDir dir;
    CerrojoCarpeta primero(dir.path());
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::setenv(kVariableCerrojo, std::to_string(fd).c_str(), 1);
    EXPECT_EQ(Rechazo(dir.path()), "La carpeta de datos " + dir.path().string() +
                                       " ya la usa otro proceso de VivizodOvo (PID " +
                                       Pid(::getpid()) + "). Este proceso se detiene.");
    EXPECT_EQ(std::getenv(kVariableCerrojo), nullptr);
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
