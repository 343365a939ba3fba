/*
 * Keeps one attachment pool per database name behind one mutex, creating a pool on first request
 * and evicting the least recently used one when the cap is reached. Changes to the map happen
 * under the lock, while taking an attachment and destroying evicted or dropped pools happen after
 * it is released, so a slow attach or detach does not hold up other threads. A loan shares
 * ownership of its pool, so a pool removed here lives on until its last loan ends.
 */
#include "core/session_data/pools_conexiones.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vivi {

PoolsConexiones::PoolsConexiones(std::size_t max_pools, std::size_t max_por_pool,
                                 db::PoolOptions opciones)
    : max_pools_(std::max<std::size_t>(max_pools, 1)),
      max_por_pool_(max_por_pool),
      opciones_(opciones) {}

PoolsConexiones::~PoolsConexiones() = default;

PrestamoBD PoolsConexiones::Tomar(const db::ConnectParams& params) {
    std::shared_ptr<db::AttachmentPool> pool;
    std::shared_ptr<db::AttachmentPool> expulsado;  // detached outside the lock
    {
        std::lock_guard lock(mutex_);
        auto it = pools_.find(params.database);
        if (it == pools_.end()) {
            if (pools_.size() >= max_pools_) {
                // The entry with the smallest stamp was taken longest ago; e.g. stamps 3, 7 and 5
                // evict the first.
                auto viejo = std::min_element(pools_.begin(), pools_.end(),
                                              [](const auto& a, const auto& b) {
                                                  return a.second.uso < b.second.uso;
                                              });
                expulsado = std::move(viejo->second.pool);
                pools_.erase(viejo);
            }
            it = pools_
                     .emplace(params.database,
                              Entrada{std::make_shared<db::AttachmentPool>(params, max_por_pool_,
                                                                           opciones_)})
                     .first;
        }
        // Stamps come from a counter bumped on every Tomar, so a higher value means more recent
        // use.
        it->second.uso = ++reloj_;
        pool = it->second.pool;
    }
    expulsado.reset();
    // Waiting for a free attachment, and attaching, happen outside the registry's lock.
    auto lease = pool->Acquire();
    return PrestamoBD(std::move(pool), std::move(lease));
}

PrestamoBD PoolsConexiones::Suelto(const db::ConnectParams& params) {
    // Capacity 1 and held by nothing but the loan, so this pool is destroyed when the loan ends.
    auto pool = std::make_shared<db::AttachmentPool>(params, 1);
    auto lease = pool->Acquire();
    return PrestamoBD(std::move(pool), std::move(lease));
}

void PoolsConexiones::Conservar(const std::string& sistema, const std::set<std::string>& vigentes) {
    std::vector<std::shared_ptr<db::AttachmentPool>> quitados;
    {
        std::lock_guard lock(mutex_);
        for (auto it = pools_.begin(); it != pools_.end();) {
            if (it->first == sistema || vigentes.contains(it->first)) {
                ++it;
            } else {
                // Moved into the vector so these pools are destroyed when the function returns,
                // after the lock has been released.
                quitados.push_back(std::move(it->second.pool));
                it = pools_.erase(it);
            }
        }
    }
}

void PoolsConexiones::LiberarTodas() {
    std::vector<std::shared_ptr<db::AttachmentPool>> pools;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [nombre, entrada] : pools_) pools.push_back(entrada.pool);
    }
    // Detaching happens outside the registry's lock.
    for (const auto& pool : pools) pool->ReleaseAll();
}

std::size_t PoolsConexiones::pool_count() const {
    std::lock_guard lock(mutex_);
    return pools_.size();
}

}  // namespace vivi
