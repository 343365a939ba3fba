#include "core/service/llamada.h"

#include <stdexcept>

#include "core/db/call_watch.h"
#include "core/db/error.h"

namespace vivi {

Llamada::Llamada(ServiciosHotel& servicios, http::Session& sesion, bool soloLectura)
    : servicios_(servicios),
      sesion_(sesion),
      soloLectura_(soloLectura),
      log_(servicios.Log(), &servicios.LimiteLog(), sesion.client_ip(), !soloLectura,
           [&sesion] { return sesion.proven(); }) {}

Llamada::~Llamada() {
    try {
        if (tx_ && tx_->active()) tx_->Rollback();
    } catch (const db::DbError&) {
        // The connection is gone; the server has already discarded the work.
        if (lease_) lease_->Discard();
    } catch (...) {
        if (lease_) lease_->Discard();
    }
    tx_.reset();
}

db::Transaction& Llamada::Tx() {
    if (!lease_) lease_.emplace(servicios_.PoolHotel().Acquire());
    if (soloLectura_) {
        // Taken once per call: the standing transaction is renewed between calls only.
        if (!lectura_) lectura_ = &(*lease_)->ReadTransaction();
        return *lectura_;
    }
    if (!tx_ || !tx_->active()) {
        tx_.reset();
        tx_.emplace(**lease_);
    }
    return *tx_;
}

void Llamada::Commit() { Confirmar(nullptr); }

void Llamada::Commit(const db::CommitCheck& check) { Confirmar(&check); }

void Llamada::Confirmar(const db::CommitCheck* check) {
    if (soloLectura_) throw std::logic_error("A read-only call commits nothing");
    if (tx_ && tx_->active()) db::CommitChecked(*tx_, check, log_);
}

void Llamada::Rollback() {
    if (!tx_ || !tx_->active()) return;
    try {
        tx_->Rollback();
    } catch (const db::DbError&) {
        // The connection is gone, and the server has discarded the work with it: the
        // method can still answer in its own failure form, and the attachment is not reused.
        tx_.reset();
        if (lease_) lease_->Discard();
    }
}

Llamada& LlamadaDe(http::CallContext& ctx) {
    return ctx.Services<Llamada>();
}

http::CallWrapper EnvolturaLlamadas(ServiciosHotel& servicios) {
    return [&servicios](http::CallContext& ctx, const std::function<void()>& run) {
        // Told once the call's rollback (in Llamada's end) has run too, however it ends.
        db::CallWatch vista;
        struct Decir {
            FallosBaseDatos& fallos;
            const db::CallWatch& vista;
            ~Decir() { fallos.Llamada(vista); }
        } decir{servicios.FallosBD(), vista};
        Llamada llamada(servicios, ctx.session, ctx.read_only);
        ctx.services = &llamada;
        try {
            run();
        } catch (...) {
            ctx.services.reset();
            throw;
        }
        ctx.services.reset();
    };
}

}  // namespace vivi
