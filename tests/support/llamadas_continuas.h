#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vivi::test {

// Threads that each make the same call without pause until destroyed, noting their last
// answer and their failures: a call that throws fails, and its answer is then "error: "
// and the exception's text. A run of the same failure counts once.
class LlamadasContinuas {
  public:
    using Llamada = std::function<std::string(std::size_t hilo)>;
    LlamadasContinuas(std::size_t hilos, Llamada llamada);
    ~LlamadasContinuas();
    LlamadasContinuas(const LlamadasContinuas&) = delete;
    LlamadasContinuas& operator=(const LlamadasContinuas&) = delete;

    // Forgets what was seen so far.
    void Reiniciar();
    // Whether every thread's last answer is this one.
    bool TodasVen(const std::string& respuesta) const;
    // The most failures one thread saw since the last Reiniciar.
    int MasFallos() const;
    // The last answers, one per line.
    std::string Respuestas() const;

  private:
    void Anotar(std::size_t hilo, std::string respuesta, bool fallo);

    mutable std::mutex mu_;
    std::vector<std::string> respuestas_;
    std::vector<int> fallos_;
    std::vector<std::jthread> hilos_;
};

}  // namespace vivi::test
