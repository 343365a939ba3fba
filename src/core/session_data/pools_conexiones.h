#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/db/attachment.h"
#include "core/db/pool.h"

namespace vivi {

// An attachment lent to one call: the pool it goes back to lives at least as long as the
// loan, even when the pool has meanwhile been dropped from its registry.
class PrestamoBD {
  public:
    PrestamoBD(std::shared_ptr<db::AttachmentPool> pool, db::AttachmentPool::Lease lease)
        : pool_(std::move(pool)), lease_(std::move(lease)) {}

    db::Attachment& operator*() const { return *lease_; }
    db::Attachment* operator->() const { return &*lease_; }
    // The attachment is not given back for reuse (its connection is known to be bad).
    void Descartar() { lease_.Discard(); }

  private:
    std::shared_ptr<db::AttachmentPool> pool_;  // declared first: outlives the lease
    db::AttachmentPool::Lease lease_;
};

// The attachments that the staff app's calls make to the product's system database and to
// the hotel databases of its list, kept between calls: one pool per database name (the
// server and path of a list entry). Attaching costs far more than a whole call of the app,
// so each call borrows one instead, in a transaction of its own as before. Shared by the
// worker threads; at most `max_pools` pools, the least recently used one dropped first.
// Every pool is made with `opciones`.
class PoolsConexiones {
  public:
    explicit PoolsConexiones(std::size_t max_pools = 8, std::size_t max_por_pool = 8,
                             db::PoolOptions opciones = {});
    ~PoolsConexiones();
    PoolsConexiones(const PoolsConexiones&) = delete;
    PoolsConexiones& operator=(const PoolsConexiones&) = delete;

    // An attachment to params.database, from its pool (made when first asked for).
    // Throws DbError when a new attachment cannot be made.
    PrestamoBD Tomar(const db::ConnectParams& params);

    // A one-off attachment that goes when the loan ends, for a module with no registry.
    static PrestamoBD Suelto(const db::ConnectParams& params);

    // Drops every pool of a database that is neither `sistema` nor in `vigentes`: an entry
    // gone from the database list is never reached again through an old attachment.
    void Conservar(const std::string& sistema, const std::set<std::string>& vigentes);

    // Lets go of every attachment of every pool (AttachmentPool::ReleaseAll).
    void LiberarTodas();

    std::size_t pool_count() const;

  private:
    struct Entrada {
        std::shared_ptr<db::AttachmentPool> pool;
        std::uint64_t uso = 0;
    };

    const std::size_t max_pools_;
    const std::size_t max_por_pool_;
    const db::PoolOptions opciones_;
    mutable std::mutex mutex_;
    std::map<std::string, Entrada> pools_;
    std::uint64_t reloj_ = 0;
};

}  // namespace vivi
