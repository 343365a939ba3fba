// A second program started on the data folder of a running one, by hand beside the
// systemd unit, say.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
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
    std::string Rechazo(pid_t titular) const {
        return ", 2, La carpeta de datos " + carpeta_.Datos().string() +
               " ya la usa otro proceso de VivizodOvo (PID " + std::to_string(titular) +
               "). Este proceso se detiene.";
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
    // The first writes its start into the settings just after its listener opens.
    ASSERT_TRUE(test::EsperarA([&] {
        return !TIniFile(carpeta_.Datos() / "VivizodOvo.ini")
                    .ReadString("Server", "StartTime", "")
                    .empty();
    }));
    const auto antes = Huella(carpeta_.Datos());
    ASSERT_TRUE(antes.count("EnviosPendientes.txt"));
    const std::string log_antes = carpeta_.TextoLog();
    // The settings name the running service's own port: the second would not bind it
    // either, but it must not come that far.
    {
        test::Proceso segundo({"--appdata", carpeta_.AppData().string()});
        EXPECT_EQ(segundo.Esperar(60s), std::optional<int>(1));
    }
    EXPECT_EQ(Huella(carpeta_.Datos()), antes);
    // Its one line, and nothing more.
    const std::string log = carpeta_.TextoLog();
    ASSERT_EQ(log.size(), log_antes.size() + 500) << log.substr(log_antes.size());
    EXPECT_NE(log.find(Rechazo(primero), log_antes.size()), std::string::npos) << log;
    EXPECT_EQ(Llamar().status, 404);
    EXPECT_FALSE(proceso_->Esperar(0ms)) << "the first service ended";

    proceso_->Senal(SIGKILL);
    proceso_->Esperar(20s);
    ASSERT_NO_FATAL_FAILURE(Arrancar());
    EXPECT_EQ(test::LeerFichero(carpeta_.Datos() / kFicheroCerrojo),
              std::to_string(proceso_->pid()) + "\n");
    EXPECT_EQ(Llamar().status, 404);
}

}  // namespace
}  // namespace vivi
