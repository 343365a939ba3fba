#include "core/log/log_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/log/log_record.h"
#include "core/log/service_logger.h"
#include "core/time/clock.h"
#include "support/fichero_inmutable.h"
#include "support/temp_dir.h"

namespace vivi::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kRevision = 100ms;
const TDateTime kWhen = EncodeDate(2024, 5, 31) + EncodeTime(9, 5, 0);

std::string Record(const std::string& mensaje) { return LineaLog(kWhen, kInfo, mensaje); }

// Past the time after which a log looks at its name again.
void PasaLaRevision() { std::this_thread::sleep_for(kRevision + 50ms); }

std::size_t Veces(const std::string& texto, const std::string& trozo) {
    std::size_t n = 0;
    for (auto at = texto.find(trozo); at != std::string::npos; at = texto.find(trozo, at + 1)) ++n;
    return n;
}

// The files this process holds open that were deleted from `carpeta`.
std::vector<std::string> BorradosAbiertos(const fs::path& carpeta) {
    std::vector<std::string> borrados;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string destino = fs::read_symlink(fd.path(), ec).string();
        if (!ec && destino.starts_with(carpeta.string()) && destino.ends_with(" (deleted)"))
            borrados.push_back(destino);
    }
    return borrados;
}

struct CasoNombre {
    const char* nombre;
    // What the administrator does to the log's name; `antigua`: where its records went.
    std::function<void(const fs::path& log, const fs::path& antigua)> hacer;
    bool guardaLaAntigua;
};

void PrintTo(const CasoNombre& c, std::ostream* os) { *os << c.nombre; }

class LogSigueSuNombre : public testing::TestWithParam<CasoNombre> {
  protected:
    test::TempDir dir;
};

TEST_P(LogSigueSuNombre, LinesGoToTheFileTheNameNamesWithinTheRevision) {
    const CasoNombre& caso = GetParam();
    const fs::path ruta = dir.path() / "VivizodOvo_2024-05.log";
    const fs::path antigua = dir.path() / "VivizodOvo_2024-05.log.1";
    LogFile log(ruta, kRevision);
    log.Append(Record("antes"));
    caso.hacer(ruta, antigua);
    PasaLaRevision();
    log.Append(Record("despues"));
    log.Append(Record("y otra"));

    EXPECT_EQ(test::LeerFichero(ruta), Record("despues") + Record("y otra"));
    if (caso.guardaLaAntigua) EXPECT_EQ(test::LeerFichero(antigua), Record("antes"));
    EXPECT_EQ(BorradosAbiertos(dir.path()), std::vector<std::string>{})
        << "a deleted log's space is freed";
}

INSTANTIATE_TEST_SUITE_P(
    Casos, LogSigueSuNombre,
    testing::Values(
        CasoNombre{"Renamed", [](const fs::path& log, const fs::path& a) { fs::rename(log, a); },
                   true},
        CasoNombre{"Deleted", [](const fs::path& log, const fs::path&) { fs::remove(log); },
                   false},
        // A rotation that creates the new file itself.
        CasoNombre{"RenamedAndCreatedAgain",
                   [](const fs::path& log, const fs::path& a) {
                       fs::rename(log, a);
                       std::ofstream(log).flush();
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(LogFile, NotOpenableAtStartIsSaidOnceAndWrittenOnceItCanBe) {
    test::TempDir dir;
    clock::SetNowForTesting(ToTimePoint(kWhen));
    const fs::path ruta = dir.path() / "VivizodOvo_2024-05.log";
    fs::create_directory(ruta);  // root opens anything: a folder holds the name instead
    testing::internal::CaptureStderr();
    {
        ServiceLogger logger(dir.path(), kRevision);
        for (int i = 0; i < 20; ++i) logger.EscribirLog(kInfo, "perdida");
        PasaLaRevision();
        logger.EscribirLog(kInfo, "perdida tras mirar otra vez");
        fs::remove(ruta);
        PasaLaRevision();
        for (int i = 0; i < 3; ++i) logger.EscribirLog(kInfo, "escrita");
    }
    const std::string consola = testing::internal::GetCapturedStderr();
    clock::SetNowForTesting(std::nullopt);

    EXPECT_EQ(test::LeerFichero(ruta), Record("escrita") + Record("escrita") + Record("escrita"));
    EXPECT_EQ(Veces(consola, "No se puede escribir el log " + ruta.string()), 1u) << consola;
    EXPECT_EQ(Veces(consola, "El log " + ruta.string() + " vuelve a escribirse"), 1u) << consola;
}

// A log whose writes fail for a while, and how that ends.
struct CasoEscritura {
    const char* nombre;
    // Makes the log at `ruta` refuse writes; the function returned ends that. nullptr
    // when this system cannot.
    std::function<std::function<void()>(const fs::path& ruta)> estropear;
    const char* motivo;  // as the console says it
    bool conservaLoAnterior;  // the lines written before are still in the file
};

void PrintTo(const CasoEscritura& c, std::ostream* os) { *os << c.nombre; }

class EscrituraFallida : public testing::TestWithParam<CasoEscritura> {};

TEST_P(EscrituraFallida, IsSaidOnceAndTheLinesReachTheNameAgainOnceItCanBeWritten) {
    const CasoEscritura& caso = GetParam();
    test::TempDir dir;
    const fs::path ruta = dir.path() / "VivizodOvo_2024-05.log";
    std::string consola;
    {
        LogFile log(ruta, kRevision);
        log.Append(Record("antes"));
        const auto arreglar = caso.estropear(ruta);
        if (!arreglar) GTEST_SKIP() << caso.nombre << " cannot be made here";
        testing::internal::CaptureStderr();
        for (int i = 0; i < 50; ++i) log.Append(Record("perdida"));
        PasaLaRevision();
        log.Append(Record("perdida tras mirar otra vez"));
        arreglar();
        PasaLaRevision();
        log.Append(Record("escrita"));
        consola = testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(test::LeerFichero(ruta),
              (caso.conservaLoAnterior ? Record("antes") : "") + Record("escrita"));
    EXPECT_EQ(Veces(consola, "No se puede escribir el log " + ruta.string() + ": " + caso.motivo),
              1u)
        << consola;
    EXPECT_EQ(Veces(consola, "No se puede escribir"), 1u) << consola;
    EXPECT_EQ(Veces(consola, "El log " + ruta.string() + " vuelve a escribirse"), 1u) << consola;
}

INSTANTIATE_TEST_SUITE_P(
    Casos, EscrituraFallida,
    testing::Values(
        // Every write fails as on a full disk, until the name is freed.
        CasoEscritura{"FullDevice",
                      [](const fs::path& ruta) -> std::function<void()> {
                          fs::remove(ruta);
                          fs::create_symlink("/dev/full", ruta);
                          return [ruta] { fs::remove(ruta); };
                      },
                      "No space left on device", false},
        // Not even root writes through the attribute.
        CasoEscritura{"Immutable",
                      [](const fs::path& ruta) -> std::function<void()> {
                          auto inmutable = std::make_shared<test::FicheroInmutable>(ruta);
                          if (!inmutable->Fijado()) return nullptr;
                          return [inmutable] { inmutable->Quitar(); };
                      },
                      "Operation not permitted", true}),
    [](const auto& info) { return std::string(info.param.nombre); });

// A file size limit cuts a write short as a disk that fills up does.
class LimiteTamano {
  public:
    explicit LimiteTamano(rlim_t bytes) : antes_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &limite_);
        rlimit nuevo = limite_;
        nuevo.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &nuevo);
    }
    ~LimiteTamano() {
        setrlimit(RLIMIT_FSIZE, &limite_);
        std::signal(SIGXFSZ, antes_);
    }

  private:
    void (*antes_)(int);
    rlimit limite_{};
};

TEST(LogFile, ARecordCutShortIsTakenBackSoTheNextOnesKeepTheirSize) {
    test::TempDir dir;
    const fs::path ruta = dir.path() / "VivizodOvo_2024-05.log";
    testing::internal::CaptureStderr();
    {
        LogFile log(ruta);
        log.Append(Record("uno"));
        {
            const LimiteTamano limite(kRecordSize + kRecordSize / 2);
            log.Append(Record("cortada"));
        }
        log.Append(Record("dos"));
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(test::LeerFichero(ruta), Record("uno") + Record("dos"));
}

TEST(LogFile, ManyThreadsLoseNoRecordWhileTheLogIsRotated) {
    test::TempDir dir;
    const fs::path ruta = dir.path() / "VivizodOvo_2024-05.log";
    constexpr int kThreads = 8, kPerThread = 300;
    {
        LogFile log(ruta, 1ms);
        std::atomic<int> acabados{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i)
                    log.Append(Record("hilo " + std::to_string(t) + " n " + std::to_string(i)));
                ++acabados;
            });
        for (int n = 0; acabados < kThreads; ++n) {
            std::error_code ec;
            fs::rename(ruta, dir.path() / ("rotado." + std::to_string(n)), ec);
            std::this_thread::sleep_for(2ms);
        }
        for (auto& th : threads) th.join();
    }
    std::size_t registros = 0;
    for (const auto& f : fs::directory_iterator(dir.path())) {
        const std::string todo = test::LeerFichero(f.path());
        ASSERT_EQ(todo.size() % kRecordSize, 0u) << f.path();
        for (std::size_t at = 0; at < todo.size(); at += kRecordSize, ++registros)
            ASSERT_EQ(todo.substr(at + kRecordSize - 2, 2), "\r\n") << f.path() << " " << at;
    }
    EXPECT_EQ(registros, std::size_t{kThreads * kPerThread});
}

}  // namespace
}  // namespace vivi::log
