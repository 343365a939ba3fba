// Staff calls while the desktop product (or a tool) rewrites Vestora.ini, every 0.1 s and in
// two steps 50 ms apart: each call goes on with the file as last read whole, so none waits
// for the file to settle and none finds the system database missing for a file caught
// empty or cut.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/session_data/vivizodovo_session_data.h"
#include "support/product_db.h"
#include "support/recording_logger.h"
#include "support/temp_dir.h"

namespace vivi::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

class VestoraReescrito : public testing::Test {
  protected:
    void SetUp() override {
        carpetas_.datos = (dir_.path() / "data").string();
        carpetas_.documentosComunes = (dir_.path() / "docs").string();
        fs::create_directories(carpetas_.datos);
        fs::create_directories(dir_.path() / "sys");
        fs::copy_file(SampleSystemDb(), dir_.path() / "sys" / "VESTORA.SISTEMA.FDB");
        // [Sistema] last, as the product writes it: a file cut anywhere lacks it.
        texto_ = "[Operacion]\r\nDobleBufferPlanning=1\r\nConexionDefecto=0\r\n"
                 "[Sistema]\r\nIPServidor=\r\nRutaBD=" +
                 (dir_.path() / "sys").string() + "\r\n";
    }

    // Emptied, and written again in two steps `entre` apart.
    void Reescribir(std::chrono::milliseconds entre) const {
        const int fd = ::open(Ruta().c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        const auto mitad = texto_.size() / 2;
        EXPECT_EQ(::write(fd, texto_.data(), mitad), static_cast<ssize_t>(mitad));
        std::this_thread::sleep_for(entre);
        EXPECT_EQ(::write(fd, texto_.data() + mitad, texto_.size() - mitad),
                  static_cast<ssize_t>(texto_.size() - mitad));
        ::close(fd);
    }
    fs::path Ruta() const { return fs::path(carpetas_.datos) / "Vestora.ini"; }

    // One staff call's start: its own module reads the file and the database list.
    std::size_t Llamada() {
        TVivizodOvoSessionData datos(log_, carpetas_);
        return datos.BDSistemaAbierta() ? datos.Configuracion().ListaBasesDatos().size() : 0;
    }

    TempDir dir_;
    CarpetasProducto carpetas_;
    RecordingLogger log_;
    std::string texto_;
};

// Before: every call waited 2 s for the file to settle, and some read it cut and answered
// an empty list.
TEST_F(VestoraReescrito, CallsNeitherWaitNorLoseTheListWhileTheFileIsRewritten) {
    Reescribir(0ms);
    ASSERT_EQ(Llamada(), 2u);  // the first reading, once the file has settled
    std::atomic<bool> fin{false};
    std::thread herramienta([&] {
        while (!fin) {
            Reescribir(50ms);
            std::this_thread::sleep_for(50ms);
        }
    });
    std::mutex mu;
    std::vector<std::size_t> listas;
    Reloj::duration masLarga{};
    std::vector<std::thread> personal;
    for (int i = 0; i < 4; ++i) {
        personal.emplace_back([&] {
            for (const auto hasta = Reloj::now() + 1500ms; Reloj::now() < hasta;) {
                const auto antes = Reloj::now();
                const std::size_t n = Llamada();
                std::lock_guard lock(mu);
                masLarga = std::max(masLarga, Reloj::now() - antes);
                listas.push_back(n);
            }
        });
    }
    for (auto& t : personal) t.join();
    fin = true;
    herramienta.join();

    EXPECT_GE(listas.size(), 8u);
    EXPECT_EQ(std::count(listas.begin(), listas.end(), 2u), std::ssize(listas))
        << "calls that found fewer databases than the file says";
    EXPECT_LT(masLarga, 1s) << "a call waited for the file";
    EXPECT_EQ(log_.service(), std::vector<RecordingLogger::Line>{});
}

}  // namespace
}  // namespace vivi::test
