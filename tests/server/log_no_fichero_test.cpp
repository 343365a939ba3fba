// The real program with named pipes at its log's names (an administrator feeding a log
// shipper) and its standard error a pipe whose reader goes away (a journal restarted): it
// starts, answers every call, writes nothing into the pipes, and stops on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/https_client.h"
#include "support/temp_dir.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::EsperarA;

// The log's names for this month and, near its end, the next one's.
std::vector<fs::path> NombresLog(const fs::path& datos) {
    std::vector<fs::path> nombres;
    for (int mes = 0; mes < 2; ++mes) {
        const std::time_t t = std::time(nullptr) + mes * 3 * 86400;
        std::tm tm{};
        localtime_r(&t, &tm);
        char nombre[32];
        std::strftime(nombre, sizeof nombre, "VivizodOvo_%Y-%m.log", &tm);
        if (nombres.empty() || nombres.back() != datos / nombre) nombres.push_back(datos / nombre);
    }
    return nombres;
}

// What has come through the pipe so far.
std::string Leer(int fd) {
    std::string leido;
    char trozo[4096];
    for (ssize_t n; (n = ::read(fd, trozo, sizeof trozo)) > 0;) leido.append(trozo, n);
    return leido;
}

TEST(LogNoEsFichero, APipeAtTheLogsNameHoldsNoCallAndAConsoleWithoutReaderEndsNothing) {
    test::CarpetaServicio c;
    c.ConCertificado();
    const auto nombres = NombresLog(c.Datos());
    for (const auto& n : nombres) ASSERT_EQ(::mkfifo(n.c_str(), 0644), 0) << n;
    test::TempDir dir;
    const fs::path consola = dir.path() / "consola";
    ASSERT_EQ(::mkfifo(consola.c_str(), 0644), 0);
    // Not inherited: the program must hold no reader of its own standard error.
    int lector = ::open(consola.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(lector, 0);

    std::optional<test::Proceso> p;
    const int puerto = test::ArrancarEnPuertoLibre(
        p, c,
        {"env", "--default-signal=PIPE", "sh", "-c", "exec \"$@\" 2>" + consola.string(), "sh"},
        30s);
    const std::string base =
        "https://127.0.0.1:" + std::to_string(puerto) + "/cloud/service/TVivizodOvo/";
    test::HttpsRequest nada;
    nada.url = base + "Nada/";
    nada.timeout_ms = 5000;
    const auto llamar = [&] { return test::HttpsCall(nada); };
    ASSERT_TRUE(EsperarA([&] { return llamar().status == 404; }, 30s)) << "no answer";
    // Every call logs its session's connection ("Conexión establecida: ADDRESS").
    for (int i = 0; i < 5; ++i) EXPECT_EQ(llamar().status, 404) << i;

    const std::string dicho = "No se puede escribir el log " + nombres[0].string() +
                              ": Not a regular file. Sus líneas se pierden hasta que se pueda.";
    std::string texto;
    EXPECT_TRUE(EsperarA(
        [&] {
            texto += Leer(lector);
            return texto.find(dicho) != std::string::npos;
        },
        10s))
        << texto;

    // The console's reader goes; then the log, a plain file again, says so there.
    ::close(lector);
    for (const auto& n : nombres) fs::remove(n);
    EXPECT_TRUE(EsperarA(
        [&] {
            llamar();
            return c.TextoLog().find("n establecida: 127.0.0.1") != std::string::npos;
        },
        15s))
        << "the log was never written again";
    EXPECT_FALSE(p->Esperar(200ms)) << "the program ended";
    EXPECT_EQ(llamar().status, 404);

    p->Senal(SIGTERM);
    EXPECT_EQ(p->Esperar(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace vivi
