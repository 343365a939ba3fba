/*
 * Keeps each endpoint's unreleased tokens under one mutex, oldest first, capped per endpoint.
 */
#include "core/service/tokens_sin_liberar.h"

#include <utility>

namespace vivi {

void TokensSinLiberar::Guardar(const std::string& endpoint, std::string token) {
    std::lock_guard lock(mu_);
    std::vector<std::string>& lista = tokens_[endpoint];
    // At the cap the oldest goes first, so the list never grows past kMaximo.
    if (lista.size() >= kMaximo) lista.erase(lista.begin());
    lista.push_back(std::move(token));
}

std::vector<std::string> TokensSinLiberar::Tomar(const std::string& endpoint) {
    std::lock_guard lock(mu_);
    const auto it = tokens_.find(endpoint);
    if (it == tokens_.end()) return {};
    // Moved out and the entry erased, so a second call returns nothing.
    std::vector<std::string> lista = std::move(it->second);
    tokens_.erase(it);
    return lista;
}

}  // namespace vivi
