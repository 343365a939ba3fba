/*
 * Runs one call in a loop on each of several jthreads and keeps, under one mutex, each thread's
 * last answer and its count of failures. Readers take the same mutex, and the destructor stops and
 * joins the threads.
 */
#include "support/llamadas_continuas.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vivi::test {

LlamadasContinuas::LlamadasContinuas(std::size_t hilos, Llamada llamada)
    : respuestas_(hilos), fallos_(hilos) {
    for (std::size_t h = 0; h < hilos; ++h) {
        // The stop token is checked only between calls, so stopping waits for any call in progress
        // to return.
        hilos_.emplace_back([this, llamada, h](std::stop_token fin) {
            while (!fin.stop_requested()) {
                try {
                    Anotar(h, llamada(h), false);
                } catch (const std::exception& e) {
                    Anotar(h, std::string("error: ") + e.what(), true);
                }
            }
        });
    }
}

// The threads stop before what they write to goes.
LlamadasContinuas::~LlamadasContinuas() { hilos_.clear(); }

void LlamadasContinuas::Anotar(std::size_t hilo, std::string respuesta, bool fallo) {
    std::lock_guard lock(mu_);
    // A failure counts only when its text differs from the thread's last answer: the answers "ok",
    // "error: x", "error: x", "ok", "error: x" count two failures.
    if (fallo && respuesta != respuestas_[hilo]) ++fallos_[hilo];
    respuestas_[hilo] = std::move(respuesta);
}

void LlamadasContinuas::Reiniciar() {
    std::lock_guard lock(mu_);
    for (auto& r : respuestas_) r.clear();
    for (int& f : fallos_) f = 0;
}

bool LlamadasContinuas::TodasVen(const std::string& respuesta) const {
    std::lock_guard lock(mu_);
    return std::all_of(respuestas_.begin(), respuestas_.end(),
                       [&](const std::string& r) { return r == respuesta; });
}

int LlamadasContinuas::MasFallos() const {
    std::lock_guard lock(mu_);
    return fallos_.empty() ? 0 : *std::max_element(fallos_.begin(), fallos_.end());
}

std::string LlamadasContinuas::Respuestas() const {
    std::lock_guard lock(mu_);
    std::string todas;
    for (const auto& r : respuestas_) todas += r + "\n";
    return todas;
}

}  // namespace vivi::test
