// Settings read at every use while an editor truncates VivizodOvo.ini and writes it again:
// every read gives what the file says, never defaults from a file caught empty or cut; a
// real change is taken once the file has settled, and the service's own writes at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/ini/ini_file.h"
#include "core/ini/service_settings.h"
#include "support/temp_dir.h"

namespace vivi {
namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

constexpr std::string_view kTexto =
    "[Reservas]\r\nAsignarHabitacion=1\r\nEstadoReserva=Confirmada\r\nClienteGenerico=7\r\n"
    "[TiposHabitaciones]\r\nDOB  (Doble)=1\r\nIND  (Individual)=1\r\n";

// As an editor saves: the file truncated, then written again in two pieces.
void Reescribir(const std::filesystem::path& p, std::string_view texto) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const auto mitad = texto.size() / 2;
    EXPECT_EQ(::write(fd, texto.data(), mitad), static_cast<ssize_t>(mitad));
    EXPECT_EQ(::write(fd, texto.data() + mitad, texto.size() - mitad),
              static_cast<ssize_t>(texto.size() - mitad));
    ::close(fd);
}

class IniAMedias : public testing::Test {
  protected:
    void SetUp() override { Reescribir(ruta_, kTexto); }

    // What one use of the settings read, as a web save reads them.
    struct Lectura {
        bool asignar;
        std::string estado;
        int cliente;
        std::size_t tipos;
    };
    static Lectura Leer(const ServiceSettings& s) {
        return {s.AsignarHabitacion(), s.EstadoReserva(), s.ClienteGenerico(),
                s.TiposHabitaciones().size()};
    }
    static bool DiceElFichero(const Lectura& l, std::string_view estado = "Confirmada") {
        return l.asignar && l.estado == estado && l.cliente == 7 && l.tipos == 2;
    }

    test::TempDir dir_;
    std::filesystem::path ruta_ = dir_.path() / ServiceSettings::kFileName;
};

// Before: 4,902 of 12,402 reads ran on defaults (AsignarHabitacion=0,
// "No Confirmada", no room types). Readers made anew meanwhile (a session's) find the last
// whole reading too.
TEST_F(IniAMedias, ReadsWhileTheFileIsRewrittenEveryFewMillisecondsGiveWhatItSays) {
    ServiceSettings ajustes(dir_.path());
    ASSERT_TRUE(DiceElFichero(Leer(ajustes)));  // the first reading, settled
    std::atomic<bool> fin{false};
    std::thread editor([&] {
        while (!fin) {
            Reescribir(ruta_, kTexto);
            std::this_thread::sleep_for(2ms);
        }
    });
    std::atomic<int> lecturas{0}, malas{0};
    std::vector<std::thread> lectores;
    for (int i = 0; i < 4; ++i) {
        lectores.emplace_back([&, i] {
            const auto hasta = Reloj::now() + 1500ms;
            while (Reloj::now() < hasta) {
                const Lectura l = i == 0 ? Leer(ServiceSettings(dir_.path())) : Leer(ajustes);
                ++lecturas;
                if (!DiceElFichero(l)) ++malas;
            }
        });
    }
    for (auto& t : lectores) t.join();
    fin = true;
    editor.join();
    EXPECT_GT(lecturas, 1000);
    EXPECT_EQ(malas, 0) << "of " << lecturas << " reads";
}

// A real change, saved the way an editor saves, is taken once the file has stayed put for
// the settling time, and until then every read gives the old values (never defaults). What
// the service writes itself is read back at once, by every reader of the file.
TEST_F(IniAMedias, AChangeIsTakenOnceSettledAndTheServicesOwnWritesAtOnce) {
    ServiceSettings ajustes(dir_.path());
    ASSERT_TRUE(DiceElFichero(Leer(ajustes)));
    std::string cambiado(kTexto);
    cambiado.replace(cambiado.find("Confirmada"), 10, "Pendiente");
    Reescribir(ruta_, cambiado);
    const auto guardado = Reloj::now();
    Reloj::duration tomado{};
    for (;;) {
        const Lectura l = Leer(ajustes);
        if (DiceElFichero(l, "Pendiente")) {
            tomado = Reloj::now() - guardado;
            break;
        }
        ASSERT_TRUE(DiceElFichero(l)) << "neither the old values nor the new";
        ASSERT_LT(Reloj::now() - guardado, 3s) << "the change was never taken";
    }
    EXPECT_LT(tomado, 1s);

    TIniFile(ruta_).WriteString("Reservas", "EstadoReserva", "Confirmada");
    EXPECT_TRUE(DiceElFichero(Leer(ajustes)));
    ajustes.SetUrlDS("https://1.2.3.4:8090/");
    EXPECT_EQ(TIniFile(ruta_).ReadString("Server", "URL DS", ""), "https://1.2.3.4:8090/");
}

}  // namespace
}  // namespace vivi
