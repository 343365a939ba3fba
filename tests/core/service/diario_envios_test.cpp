#include "core/service/diario_envios.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vivi {
namespace {

namespace fs = std::filesystem;
using Claves = std::vector<std::string>;

void Escribir(const fs::path& ruta, const std::string& texto) {
    std::ofstream(ruta, std::ios::binary) << texto;
}

Claves ClavesDe(const std::vector<DiarioEnvios::Entrada>& pendientes) {
    Claves r;
    for (const auto& e : pendientes) r.push_back(e.clave);
    return r;
}

// What a start does: reads the pushes pending and rewrites the file with them alone.
std::unique_ptr<DiarioEnvios> Abrir(const fs::path& ruta,
                                    std::vector<DiarioEnvios::Entrada>* pendientes = nullptr) {
    const auto leidas = DiarioEnvios::Leer(ruta);
    if (pendientes) *pendientes = leidas;
    return std::make_unique<DiarioEnvios>(ruta, leidas);
}

struct CasoFichero {
    const char* name;
    std::string texto;
    Claves pendientes;
    std::string reescrito;
};

class DiarioAlAbrir : public testing::TestWithParam<CasoFichero> {};

// What a file left by the last run holds: the file is then rewritten with the pending
// pushes alone, numbered from 1, so the next line starts on a line of its own.
TEST_P(DiarioAlAbrir, KeepsThePushesThatHaveNotRunOnceEachAndRewritesTheFile) {
    const CasoFichero& c = GetParam();
    test::TempDir dir;
    const fs::path ruta = dir.path() / "envios.txt";
    if (!c.texto.empty()) Escribir(ruta, c.texto);
    {
        std::vector<DiarioEnvios::Entrada> pendientes;
        auto d = Abrir(ruta, &pendientes);
        EXPECT_EQ(ClavesDe(pendientes), c.pendientes);
        EXPECT_EQ(test::LeerFichero(ruta), c.reescrito);
        d->Anotar({c.pendientes.size() + 1, "nueva"});
    }
    Claves con_nueva = c.pendientes;
    con_nueva.push_back("nueva");
    EXPECT_EQ(ClavesDe(DiarioEnvios::Leer(ruta)), con_nueva);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, DiarioAlAbrir,
    testing::Values(
        CasoFichero{"Missing", "", {}, ""},
        CasoFichero{"AllRun", "+1 a\n+2 b\n-2\n-1\n", {}, ""},
        CasoFichero{"SomeRun", "+4 a\n+5 b\n+6 c\n-5\n", {"a", "c"}, "+1 a\n+2 c\n"},
        // A crash in the middle of a write: the cut line is no push.
        CasoFichero{"CutLastLine",
                    "+1 firme 7 x.fdb\n+2 firme 1",
                    {"firme 7 x.fdb"},
                    "+1 firme 7 x.fdb\n"},
        CasoFichero{"CutDoneLine", "+1 a\n-", {"a"}, "+1 a\n"},
        // Queued again while its push ran, then a crash: one push covers both.
        CasoFichero{"SameKeyTwice", "+1 a\n+2 b\n+3 a\n", {"a", "b"}, "+1 a\n+2 b\n"},
        CasoFichero{"DoneOfAnUnknownPush", "+1 a\n-7\n", {"a"}, "+1 a\n"},
        CasoFichero{"ForeignLines", "hola\n+x a\n+1\n+2 \n-3 b\n\n+4 d\n", {"d"}, "+1 d\n"},
        CasoFichero{"EscapedKey",
                    "+1 bd\\nrara\\\\x\n+2 mal\\q\n",
                    {"bd\nrara\\x"},
                    "+1 bd\\nrara\\\\x\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiarioEnvios, EscapesWhatWouldBreakALineAndEmptiesTheFileWhenAsked) {
    test::TempDir dir;
    const fs::path ruta = dir.path() / "envios.txt";
    {
        auto d = Abrir(ruta);
        d->Anotar({1, "linea\npartida\\"});
        d->Anotar({2, "b"});
        d->Borrar(2);
        EXPECT_EQ(test::LeerFichero(ruta), "+1 linea\\npartida\\\\\n+2 b\n-2\n");
    }
    {
        std::vector<DiarioEnvios::Entrada> pendientes;
        auto d = Abrir(ruta, &pendientes);
        EXPECT_EQ(ClavesDe(pendientes), Claves{"linea\npartida\\"});
        d->Vaciar();
        EXPECT_EQ(fs::file_size(ruta), 0u);
        d->Anotar({2, "c"});  // appended at the new end
    }
    EXPECT_EQ(test::LeerFichero(ruta), "+2 c\n");
}

TEST(DiarioEnvios, ANewFileIsMadeAsTheOtherFilesOfTheDataFolder) {
    test::TempDir dir;
    const fs::path ruta = dir.path() / "envios.txt";
    const mode_t antes = ::umask(022);
    { auto d = Abrir(ruta); }
    ::umask(antes);
    EXPECT_EQ(fs::status(ruta).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    fs::remove_all(dir.path());
    EXPECT_THROW(DiarioEnvios(ruta, {}), std::system_error);
}

}  // namespace
}  // namespace vivi
