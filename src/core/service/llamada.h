#pragma once

#include <optional>

#include "core/db/commit_check.h"
#include "core/db/pool.h"
#include "core/db/transaction.h"
#include "core/http/call_context.h"
#include "core/http/hooks.h"
#include "core/http/session.h"
#include "core/log/limite_por_direccion.h"
#include "core/service/servicios_hotel.h"

namespace vivi {

// One remote call's own work on the hotel database: an attachment leased from the pool
// and a transaction (read committed, record version, no wait), both taken on first use.
// What the call has not committed when it ends is rolled back, so a call that fails
// leaves nothing behind and one call never commits or discards another's work.
// A call of a method published as read-only runs instead in its attachment's standing
// read-only transaction: it starts none, a write in it fails, and it has nothing to
// commit or roll back.
class Llamada {
public:
    Llamada(ServiciosHotel& servicios, http::Session& sesion, bool soloLectura = false);
    ~Llamada();
    Llamada(const Llamada&) = delete;
    Llamada& operator=(const Llamada&) = delete;

    // The call's transaction, started when first asked for (and again after a commit).
    db::Transaction& Tx();
    // Throws std::logic_error in a read-only call: such a method is published wrongly.
    // A commit whose answer the server's connection lost is logged as a write that may
    // have been stored (db::CommitChecked) and fails.
    void Commit();
    // The same for a write that answers a number: when the commit's answer is lost, the
    // check finds out on a fresh attachment whether it was stored; stored, the call goes on
    // as after a commit that succeeded.
    void Commit(const db::CommitCheck& check);
    // Never fails for a lost connection (its work is gone with it). Nothing to do in a
    // read-only call.
    void Rollback();
    bool SoloLectura() const { return soloLectura_; }

    // The call's lines: beyond a rate per client address, those of a method that only
    // reads are counted instead of written (level 2 always goes out, but for a session
    // that has proven nothing while a client password is asked).
    Logger& Log() { return log_; }
    ServiceSettings& Ini() { return servicios_.Ini(); }
    std::mutex& CerrojoReservas() { return servicios_.CerrojoReservas(); }
    ServiciosHotel& Servicios() { return servicios_; }
    http::Session& Sesion() { return sesion_; }

private:
    void Confirmar(const db::CommitCheck* check);

    ServiciosHotel& servicios_;
    http::Session& sesion_;
    const bool soloLectura_;
    log::LogDeLlamada log_;
    std::optional<db::AttachmentPool::Lease> lease_;
    std::optional<db::Transaction> tx_;
    db::Transaction* lectura_ = nullptr;  // the attachment's standing one, not ours
};

// The Llamada of the current call (set by the call wrapper below).
Llamada& LlamadaDe(http::CallContext& ctx);

// Gives every call its Llamada; what the method did not commit is rolled back when it
// ends, normally or by an exception. The failures of the databases themselves that the
// call met are then told to the services' FallosBD.
http::CallWrapper EnvolturaLlamadas(ServiciosHotel& servicios);

}  // namespace vivi
