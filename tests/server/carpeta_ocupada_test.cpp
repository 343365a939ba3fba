// A second program started on the data folder of a running one, by hand beside the
// systemd unit, say.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/app/cerrojo_carpeta.h"
#include "core/ini/ini_file.h"
#include "proceso.h"
#include "support/carpeta_servicio.h"
#include "support/https_client.h"

namespace vivi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a process that touches nothing in the folder leaves as it was: every entry (by its
// inode, so a file rewritten by rename shows) and the bytes of the files the service
// rewrites at its start. The service log is left out: the refusal's line goes there.
std::map<std::string, std::string> Huella(const fs::path& carpeta) {
    std::map<std::string, std::string> huella;
    for (const auto& e : fs::recursive_directory_iterator(carpeta)) {
        const std::string nombre = fs::relative(e.path(), carpeta).string();
        if (nombre.starts_with("VivizodOvo_")) continue;
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        huella[nombre] = std::to_string(st.st_ino);
    }
    for (const char* fichero : {"VivizodOvo.ini", "EnviosPendientes.txt", "VivizodOvo.lock"}) {
        huella[std::string(fichero) + " bytes"] = test::LeerFichero(carpeta / fichero);
    }
    return huella;
}

class SegundoProceso : public testing::Test {
  protected:
    void SetUp() override {
        carpeta_.ConCertificado();
        carpeta_.EscribirIni("DB Access", "BD", carpeta_.BDHotel().string());
    }
    void Arrancar() {
        puerto_ = test::ArrancarEnPuertoLibre(proceso_, carpeta_);
        ASSERT_TRUE(test::EsperarA([&] { return Llamar().status != 0; }, 60s))
            << carpeta_.TextoLog();
    }
    test::HttpsResponse Llamar() const {
        return test::HttpsCall({.url = "https://127.0.0.1:" + std::to_string(puerto_) +
                                       "/cloud/service/TVivizodOvo/Nada/",
                                .timeout_ms = 5000});
    }
    // The first writes its start into the settings just after its listener opens.
    void EsperarInicio() const {
        ASSERT_TRUE(test::EsperarA([&] {
            return !TIniFile(carpeta_.Datos() / "VivizodOvo.ini")
                        .ReadString("Server", "StartTime", "")
                        .empty();
        }));
    }
    // A second program on the folder: it exits with status 1 leaving the folder as it was,
    // and writes its one line to the log, which names `titular` ("": no id).
    void Rechazado(const std::string& titular) const {
        const auto antes = Huella(carpeta_.Datos());
        const std::string log_antes = carpeta_.TextoLog();
        {
            test::Proceso segundo({"--appdata", carpeta_.AppData().string()});
            EXPECT_EQ(segundo.Esperar(60s), std::optional<int>(1));
        }
        EXPECT_EQ(Huella(carpeta_.Datos()), antes);
        const std::string log = carpeta_.TextoLog();
        ASSERT_EQ(log.size(), log_antes.size() + 500) << log.substr(log_antes.size());
        EXPECT_NE(log.find(", 2, La carpeta de datos " + carpeta_.Datos().string() +
                               " ya la usa otro proceso de VivizodOvo" +
                               (titular.empty() ? "" : " (PID " + titular + ")") +
                               ". Este proceso se detiene.",
                           log_antes.size()),
                  std::string::npos)
            << log.substr(log_antes.size());
    }

    test::CarpetaServicio carpeta_;
    int puerto_ = 0;
    std::optional<test::Proceso> proceso_;
};

TEST_F(SegundoProceso, ASecondProcessExitsWithAnErrorTouchingNothingAndAKilledHolderLetsGo) {
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    const pid_t primero = proceso_->pid();
    EXPECT_EQ(test::LeerFichero(carpeta_.Datos() / kFicheroCerrojo),
              std::to_string(primero) + "\n");
    ASSERT_NO_FATAL_FAILURE(EsperarInicio());
    ASSERT_TRUE(Huella(carpeta_.Datos()).count("EnviosPendientes.txt"));
    // The settings name the running service's own port: the second would not bind it
    // either, but it must not come that far.
    Rechazado(std::to_string(primero));
    EXPECT_EQ(Llamar().status, 404);
    EXPECT_FALSE(proceso_->Esperar(0ms)) << "the first service ended";

    proceso_->Senal(SIGKILL);
    proceso_->Esperar(20s);
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    EXPECT_EQ(test::LeerFichero(carpeta_.Datos() / kFicheroCerrojo),
              std::to_string(proceso_->pid()) + "\n");
    EXPECT_EQ(Llamar().status, 404);
}

// The administrator's reflex after reading the refusal: the id file deleted, or written
// anew, while the service runs. The folder stays the running service's all the same.
TEST_F(SegundoProceso, ASecondProcessIsRefusedWhateverWasDoneToTheIdFile) {
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    ASSERT_NO_FATAL_FAILURE(EsperarInicio());
    const fs::path fichero = carpeta_.Datos() / kFicheroCerrojo;
    fs::remove(fichero);
    Rechazado("");
    EXPECT_FALSE(fs::exists(fichero));
    std::ofstream(fichero) << "4194303\n";
    Rechazado("4194303");
    EXPECT_EQ(Llamar().status, 404);
    EXPECT_FALSE(proceso_->Esperar(0ms)) << "the first service ended";
}

}  // namespace
}  // namespace vivi
