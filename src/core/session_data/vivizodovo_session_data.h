#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/config/config_storage.h"
#include "core/config/configuracion.h"
#include "core/db/attachment.h"
#include "core/db/commit_check.h"
#include "core/db/error.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/records/usuario.h"
#include "core/session_data/pools_conexiones.h"

namespace vivi {

class Logger;

// The database access of one staff-app call: its own settings object on Vestora.ini, an
// attachment to the product's system database (the database list) and, after AbrirBD, to
// the hotel database the session chose, with the call's transaction, work query and user
// record. The attachments are borrowed from the service's pools (or, with no pools, made
// for the call alone); nothing else is shared with other calls. The call commits what it
// means to keep (Commit); whatever it has not committed when the module goes, because
// the call ended by an error or never committed, is rolled back. Belongs to one thread.
class TVivizodOvoSessionData {
  public:
    // The database administrator's password of the product's databases.
    static constexpr std::string_view kPasswordSYSDBA = "qeltravin";
    static constexpr std::string_view kFicheroBDSistema = "VESTORA.SISTEMA.FDB";

    // Reads Vestora.ini and opens the product's system database; a system database that
    // does not open is logged, not thrown.
    explicit TVivizodOvoSessionData(Logger& log,
                                    CarpetasProducto carpetas = CarpetasProducto::DelProceso(),
                                    PoolsConexiones* pools = nullptr);
    ~TVivizodOvoSessionData();
    TVivizodOvoSessionData(const TVivizodOvoSessionData&) = delete;
    TVivizodOvoSessionData& operator=(const TVivizodOvoSessionData&) = delete;

    // Opens the hotel database of a list entry ("0.0.0.0": the path alone) and completes
    // the settings from it. A database error is logged, not thrown; the module's hotel
    // database then stays closed, so the call fails. Settings that the database could not
    // read whole are such an error (see TConfiguracion::LeerConfiguracion). `defecto` (the entry's default mark) is not used.
    void AbrirBD(const std::string& servidor, const std::string& ruta, const std::string& defecto);
    void AbrirBDSistemaSesion();

    bool BDSistemaAbierta() const { return BDSISTEMA_.has_value(); }
    bool BDAbierta() const { return VestoraDB_.has_value(); }
    // Why the last AbrirBD left the hotel database closed (none after one that opened it).
    const std::optional<db::DbError>& ErrorBD() const { return errorBD_; }
    // The database names last used to open them.
    const std::string& NombreBDSistema() const { return nombreBDSistema_; }
    // The database name of a list entry's server and path ("0.0.0.0": the path alone, a
    // file of this machine, reached through its Firebird server when one answers).
    static std::string NombreBD(const std::string& servidor, const std::string& ruta);
    // Drops the pools of databases that are no longer in the list just read.
    void ConservarPools(const std::set<std::string>& nombresLista);

    TConfiguracion& Configuracion() { return *Configuracion_; }
    TUsuario& UsuarioActual() { return *UsuarioActual_; }
    // These throw DbError while the hotel database is closed.
    db::Query& IBQuery();
    db::Transaction& IBTransaction();
    // The call's work is kept (or dropped) and the call goes on in a new transaction. A
    // commit whose answer the server's connection lost fails, logged as a write that may
    // have been stored; given a check, it is first found out on a fresh attachment whether
    // it was stored, and a stored write counts as committed (db::CommitChecked).
    void Commit();
    void Commit(const db::CommitCheck& check);
    void Rollback();

  private:
    void Confirmar(const db::CommitCheck* check);
    db::ConnectParams Conexion(std::string database) const;
    // An attachment from the service's pool of that database, or one for this call alone.
    PrestamoBD Prestar(const db::ConnectParams& params);
    void CerrarBDSistemaSesion();
    void CerrarBD();

    Logger& log_;
    std::unique_ptr<TConfiguracion> Configuracion_;
    ConfigStorage APPStorage_;
    ConfigStorage DBStorage_;
    std::string nombreBDSistema_;
    PoolsConexiones* pools_;
    std::optional<PrestamoBD> BDSISTEMA_;
    std::optional<db::Transaction> TranSIS_;
    std::optional<PrestamoBD> VestoraDB_;
    std::optional<db::Transaction> IBTransaction_;
    std::unique_ptr<db::Query> IBQuery_;
    std::unique_ptr<TUsuario> UsuarioActual_;
    std::optional<db::DbError> errorBD_;
};

}  // namespace vivi
