#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/carpeta_servicio.h"
#include "support/esperar.h"
#include "support/puerto_libre.h"

namespace vivi::test {

// The real program, started with arguments; stopped (SIGTERM) when destroyed. A
// `lanzador` (such as {"prlimit", "--nofile=256:256", "--"}) runs first and replaces itself
// with the program, which keeps its process id.
class Proceso {
  public:
    explicit Proceso(std::vector<std::string> args, std::vector<std::string> lanzador = {});
    ~Proceso();
    void Senal(int senal) const;
    pid_t pid() const { return pid_; }
    // The exit status once the process ended within the limit; nullopt otherwise.
    std::optional<int> Esperar(std::chrono::milliseconds limite);

  private:
    pid_t pid_ = -1;
    std::optional<int> estado_;
};

// Starts the program on `carpeta` (--appdata) listening on a free loopback port, written to
// its [Server] HttpPort first, and returns the port once the program listens there. A free
// port can be taken by another process before the program binds it; the program then logs
// "Error iniciando servicio: bind: ..." and ends. Seen so (or, where the log cannot be read,
// with another process listening there when `limite` passes), it is started again on
// another port. Also returns when the program ends for another reason, or when `limite`
// passes without a listener: the test's own checks tell what went wrong.
// `elegir` gives each try's port.
int ArrancarEnPuertoLibre(std::optional<Proceso>& proceso, const CarpetaServicio& carpeta,
                          std::vector<std::string> lanzador = {},
                          std::chrono::milliseconds limite = std::chrono::seconds(60),
                          const std::function<int()>& elegir = PuertoLibre);

// How many times `parte` occurs in `texto` (a log's lines, a file).
std::size_t Cuenta(const std::string& texto, const std::string& parte);

// Threads of a running process (its /proc/PID/task entries).
int Hilos(int pid);
// The resident size of a process, in kilobytes (-1 when it cannot be read).
long RssKb(pid_t pid);

// A day so many days ahead of the real clock, as the booking engine writes it (yyyy-mm-dd).
std::string DiaFuturo(int dias);

}  // namespace vivi::test
