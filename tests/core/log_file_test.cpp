/*
 * Tests how a LogFile keeps writing to whatever its path names. After a rename, a deletion or a
 * recreated file, appends go to the file now at the path once the revision interval has passed.
 * When the path cannot be written (a folder, a size limit, a pipe, a socket, an immutable file),
 * lines are lost without holding the caller. The failure is said once on stderr, and so is the
 * return to writing. Helpers build the exact expected records, wait out the interval, count
 * messages in captured stderr and list descriptors left open on deleted files.
 */
#include "core/log/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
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

// Short interval so that each test waits only a fraction of a second for the log to look at its
// path again.
constexpr auto kRevision = 100ms;
const TDateTime kWhen = EncodeDate(2024, 5, 31) + EncodeTime(9, 5, 0);

// The exact bytes a message should leave in the file, since every record here carries the fixed
// time kWhen.
std::string Record(const std::string& mensaje) { return LineaLog(kWhen, kInfo, mensaje); }

// Past the time after which a log looks at its name again.
void PasaLaRevision() { std::this_thread::sleep_for(kRevision + 50ms); }

std::size_t Veces(const std::string& texto, const std::string& trozo) {
    std::size_t n = 0;
    // The search restarts one byte past each match, so overlapping occurrences are counted too.
    for (auto at = texto.find(trozo); at != std::string::npos; at = texto.find(trozo, at + 1)) ++n;
    return n;
}

// The files this process holds open that were deleted from `carpeta`.
std::vector<std::string> BorradosAbiertos(const fs::path& carpeta) {
    std::vector<std::string> borrados;
    // Each entry in /proc/self/fd is a symlink to what the descriptor holds; Linux appends "
    // (deleted)" to the target of a file that has been unlinked.
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string destino = fs::read_symlink(fd.path(), ec).string();
        // A failed read_symlink is skipped, which covers a descriptor closed while the directory
        // is being listed.
        if (!ec && destino.starts_with(carpeta.string()) && destino.ends_with(" (deleted)"))
            borrados.push_back(destino);
    }
    return borrados;
}

struct CasoNombre {
    const char* nombre;
    // What the administrator does to the log's name; `antigua`: where its records went.
    std::function<void(const fs::path& log, const fs::path& antigua)> hacer;
    // Whether the file the records went to still exists and can be read, so that its content can
    // be checked.
    bool guardaLaAntigua;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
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
    // Written before the change, so it must stay with the old file and never reach the new one.
    log.Append(Record("antes"));
    caso.hacer(ruta, antigua);
    // The change is only noticed after the revision interval, so appending earlier could still
    // reach the old file.
    PasaLaRevision();
    log.Append(Record("despues"));
    log.Append(Record("y otra"));

    // The new file holds only the lines written after the change: "antes" went to the moved file
    // or was lost with the deleted one.
    EXPECT_EQ(test::LeerFichero(ruta), Record("despues") + Record("y otra"));
    if (caso.guardaLaAntigua) EXPECT_EQ(test::LeerFichero(antigua), Record("antes"));
    // If the log kept its old descriptor after a deletion, the disk space would stay taken even
    // though the name is gone.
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
                       // The temporary stream creates an empty regular file at the name, and the
                       // log must append to that file rather than make its own.
                       std::ofstream(log).flush();
                   },
                   true}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(LogFile, NotOpenableAtStartIsSaidOnceAndWrittenOnceItCanBe) {
    test::TempDir dir;
    // ServiceLogger takes the month for its file name from the clock, so fixing the clock makes
    // the log's path equal `ruta`.
    clock::SetNowForTesting(ToTimePoint(kWhen));
    const fs::path ruta = dir.path() / "VivizodOvo_2024-05.log";
    fs::create_directory(ruta);  // root opens anything: a folder holds the name instead
    testing::internal::CaptureStderr();
    {
        ServiceLogger logger(dir.path(), kRevision);
        // Twenty lost lines must still give only one message on the console, as checked below.
        for (int i = 0; i < 20; ++i) logger.EscribirLog(kInfo, "perdida");
        PasaLaRevision();
        logger.EscribirLog(kInfo, "perdida tras mirar otra vez");
        // With the folder removed, the next revision can create the file, and the three lines
        // after it are written.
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

// A file size limit cuts a write short as a disk that fills up does.
class LimiteTamano {
  public:
    // SIGXFSZ is ignored, so a write past the limit fails with EFBIG ("File too large") instead of
    // ending the process; the previous handler is kept to restore it.
    explicit LimiteTamano(rlim_t bytes) : antes_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &limite_);
        rlimit nuevo = limite_;
        nuevo.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &nuevo);
    }
    ~LimiteTamano() {
        // The old limit is put back before the handler, so no write can pass the limit while the
        // signal is still set to kill.
        setrlimit(RLIMIT_FSIZE, &limite_);
        std::signal(SIGXFSZ, antes_);
    }

  private:
    void (*antes_)(int);
    rlimit limite_{};
};

// A log whose writes fail for a while, and how that ends.
struct CasoEscritura {
    const char* nombre;
    // Makes the log at `ruta` refuse writes; the function returned ends that. nullptr
    // when this system cannot.
    std::function<std::function<void()>(const fs::path& ruta)> estropear;
    const char* motivo;  // as the console says it
    // False where the broken case moves the log aside, since the file found at the name afterwards
    // is a new one.
    bool conservaLoAnterior;  // the lines written before are still in the file
};

// The log moved aside and `hacer` put at its name; what is put there is removed to end it.
std::function<std::function<void()>(const fs::path&)> EnSuLugar(
    std::function<void(const fs::path&)> hacer) {
    return [hacer](const fs::path& ruta) -> std::function<void()> {
        // The log is moved to ".1" first, so what `hacer` creates takes its name and the old
        // records stay out of reach of the test's final read.
        fs::rename(ruta, ruta.string() + ".1");
        hacer(ruta);
        // Removing the thing at the name lets the next revision create a regular file there.
        return [ruta] { fs::remove(ruta); };
    };
}

void Fifo(const fs::path& ruta) { ASSERT_EQ(::mkfifo(ruta.c_str(), 0644), 0) << strerror(errno); }

// A socket bound at the name, as a log shipper listening there would make it.
void Socket(const fs::path& ruta) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un direccion{};
    direccion.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, so the path must be strictly shorter
    // than the array.
    ASSERT_LT(ruta.string().size(), sizeof direccion.sun_path);
    std::strcpy(direccion.sun_path, ruta.c_str());
    // bind creates the socket file at the path; the file stays after the descriptor is closed.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion), 0);
    ::close(fd);  // the file stays
}

void PrintTo(const CasoEscritura& c, std::ostream* os) { *os << c.nombre; }

class EscrituraFallida : public testing::TestWithParam<CasoEscritura> {};

TEST_P(EscrituraFallida, IsSaidOnceAndTheLinesReachTheNameAgainOnceItCanBeWritten) {
    const CasoEscritura& caso = GetParam();
    test::TempDir dir;
    const fs::path ruta = dir.path() / "VivizodOvo_2024-05.log";
    std::string consola;
    std::chrono::steady_clock::duration masLarga{};
    {
        LogFile log(ruta, kRevision);
        log.Append(Record("antes"));
        const auto arreglar = caso.estropear(ruta);
        // The case's own helper may not be able to break the log on this system, for example
        // without the privilege to set a file attribute.
        if (!arreglar) GTEST_SKIP() << caso.nombre << " cannot be made here";
        testing::internal::CaptureStderr();
        const auto perder = [&](const std::string& mensaje) {
            const auto antes = std::chrono::steady_clock::now();
            log.Append(Record(mensaje));
            // Keeps the longest single Append, since one blocked open or write is enough to hold a
            // caller.
            masLarga = std::max(masLarga, std::chrono::steady_clock::now() - antes);
        };
        // Fifty failures in a row must still produce one console message.
        for (int i = 0; i < 50; ++i) perder("perdida");
        PasaLaRevision();
        // A failure that persists after a fresh look at the name must not be reported again.
        perder("perdida tras mirar otra vez");
        arreglar();
        PasaLaRevision();
        log.Append(Record("escrita"));
        consola = testing::internal::GetCapturedStderr();
    }
    EXPECT_LT(masLarga, 500ms) << "a line lost held its caller";
    EXPECT_EQ(test::LeerFichero(ruta),
              (caso.conservaLoAnterior ? Record("antes") : "") + Record("escrita"));
    EXPECT_EQ(Veces(consola, "No se puede escribir el log " + ruta.string() + ": " + caso.motivo),
              1u)
        << consola;
    // Counts every failure message of any reason, so a second report with a different text would
    // also fail the test.
    EXPECT_EQ(Veces(consola, "No se puede escribir"), 1u) << consola;
    EXPECT_EQ(Veces(consola, "El log " + ruta.string() + " vuelve a escribirse"), 1u) << consola;
}

INSTANTIATE_TEST_SUITE_P(
    Casos, EscrituraFallida,
    testing::Values(
        // Every write fails as on a full disk, until the limit is lifted.
        CasoEscritura{"FileSizeLimit",
                      [](const fs::path&) -> std::function<void()> {
                          // Held through a shared_ptr because std::function needs a copyable
                          // callable, and the optional lets the returned function lift the limit
                          // by reset.
                          auto limite = std::make_shared<std::optional<LimiteTamano>>();
                          // The file already holds one record ("antes") of kRecordSize bytes, so a
                          // limit of kRecordSize refuses every further byte.
                          limite->emplace(kRecordSize);
                          return [limite] { limite->reset(); };
                      },
                      "File too large", true},
        // Moved aside, and something that is no file put at its name: records never go
        // there, and a pipe without a reader holds no one.
        CasoEscritura{"Fifo", EnSuLugar([](const fs::path& ruta) { Fifo(ruta); }),
                      "Not a regular file", false},
        CasoEscritura{"LinkToAFifo",
                      EnSuLugar([](const fs::path& ruta) {
                          Fifo(ruta.string() + ".fifo");
                          // The name is a symlink, so the log must judge the file it points to,
                          // not the link itself.
                          fs::create_symlink(ruta.string() + ".fifo", ruta);
                      }),
                      "Not a regular file", false},
        CasoEscritura{"Socket", EnSuLugar(Socket), "Not a regular file", false},
        CasoEscritura{"FullDevice", EnSuLugar([](const fs::path& ruta) {
                          fs::create_symlink("/dev/full", ruta);
                      }),
                      "Not a regular file", false},
        // Not even root writes through the attribute.
        CasoEscritura{"Immutable",
                      [](const fs::path& ruta) -> std::function<void()> {
                          auto inmutable = std::make_shared<test::FicheroInmutable>(ruta);
                          // When the attribute could not be set, nullptr makes the test skip this
                          // case.
                          if (!inmutable->Fijado()) return nullptr;
                          return [inmutable] { inmutable->Quitar(); };
                      },
                      "Operation not permitted", true}),
    [](const auto& info) { return std::string(info.param.nombre); });

// A log shipper reads a pipe put at the log's name, then goes away. No record goes into
// the pipe, and the lines after the reader has gone neither hold their callers nor end the
// process with SIGPIPE, which nothing here ignores.
TEST(LogFile, APipeWithAReaderThatGoesIsNeverWrittenAndEndsNothing) {
    test::TempDir dir;
    const fs::path ruta = dir.path() / "VivizodOvo_2024-05.log";
    testing::internal::CaptureStderr();
    {
        LogFile log(ruta, kRevision);
        log.Append(Record("antes"));
        fs::rename(ruta, ruta.string() + ".1");
        Fifo(ruta);
        // Non-blocking, so opening the read end does not wait for a writer to appear.
        const int lector = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(lector, 0);
        PasaLaRevision();
        for (int i = 0; i < 20; ++i) log.Append(Record("perdida con lector"));
        char leido[kRecordSize];
        // Zero or -1 (nothing there yet) both mean no bytes reached the pipe.
        EXPECT_LE(::read(lector, leido, sizeof leido), 0) << "a record went into the pipe";
        ::close(lector);
        PasaLaRevision();
        // The reader is gone, so any write into the pipe now would raise SIGPIPE.
        for (int i = 0; i < 20; ++i) log.Append(Record("perdida sin lector"));
        // With the pipe gone, the next revision creates a regular file for "escrita".
        fs::remove(ruta);
        PasaLaRevision();
        log.Append(Record("escrita"));
    }
    const std::string consola = testing::internal::GetCapturedStderr();
    EXPECT_EQ(test::LeerFichero(ruta), Record("escrita"));
    // The record written before the pipe appeared stays in the moved file.
    EXPECT_EQ(test::LeerFichero(ruta.string() + ".1"), Record("antes"));
    EXPECT_EQ(Veces(consola, "No se puede escribir el log " + ruta.string() +
                                 ": Not a regular file. Sus líneas se pierden hasta que se pueda."),
              1u)
        << consola;
    EXPECT_EQ(Veces(consola, "El log " + ruta.string() + " vuelve a escribirse"), 1u) << consola;
}

TEST(LogFile, ARecordCutShortIsTakenBackSoTheNextOnesKeepTheirSize) {
    test::TempDir dir;
    const fs::path ruta = dir.path() / "VivizodOvo_2024-05.log";
    testing::internal::CaptureStderr();
    {
        LogFile log(ruta);
        log.Append(Record("uno"));
        {
            // The limit is one and a half records: after "uno" (500 bytes) only half of "cortada"
            // fits before the write fails; the limit is lifted at the end of this scope.
            const LimiteTamano limite(kRecordSize + kRecordSize / 2);
            log.Append(Record("cortada"));
        }
        log.Append(Record("dos"));
    }
    testing::internal::GetCapturedStderr();
    // The half record must be gone; otherwise "dos" would start mid-record and every later record
    // would be shifted.
    EXPECT_EQ(test::LeerFichero(ruta), Record("uno") + Record("dos"));
}

TEST(LogFile, ManyThreadsLoseNoRecordWhileTheLogIsRotated) {
    test::TempDir dir;
    const fs::path ruta = dir.path() / "VivizodOvo_2024-05.log";
    constexpr int kThreads = 8, kPerThread = 300;
    {
        // A 1 ms interval makes the log look at its name again between most of the appends, racing
        // with the renames below.
        LogFile log(ruta, 1ms);
        std::atomic<int> acabados{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i)
                    log.Append(Record("hilo " + std::to_string(t) + " n " + std::to_string(i)));
                ++acabados;
            });
        // Rotates every 2 ms until all writers have finished, so rotations happen throughout the
        // writing.
        for (int n = 0; acabados < kThreads; ++n) {
            std::error_code ec;
            // The error is ignored because the name may not exist yet when no append has recreated
            // it since the last rename.
            fs::rename(ruta, dir.path() / ("rotado." + std::to_string(n)), ec);
            std::this_thread::sleep_for(2ms);
        }
        for (auto& th : threads) th.join();
    }
    std::size_t registros = 0;
    for (const auto& f : fs::directory_iterator(dir.path())) {
        const std::string todo = test::LeerFichero(f.path());
        // A file whose size is not a whole number of records would hold a torn record.
        ASSERT_EQ(todo.size() % kRecordSize, 0u) << f.path();
        for (std::size_t at = 0; at < todo.size(); at += kRecordSize, ++registros)
            ASSERT_EQ(todo.substr(at + kRecordSize - 2, 2), "\r\n") << f.path() << " " << at;
    }
    // 8 threads times 300 records: 2400 records across the current log and all rotated files.
    EXPECT_EQ(registros, std::size_t{kThreads * kPerThread});
}

}  // namespace
}  // namespace vivi::log
