/*
 * Holds one call's settings and its two database connections: the system database, opened in the
 * constructor, and the hotel database, opened by AbrirBD. Each connection is a loan from the
 * shared pools (or a standalone one) with a transaction on top. The hotel connection also carries
 * the work query and the user's query pointer and backs DBStorage_, while the system connection
 * backs APPStorage_. Opening first closes what was open, and closing tears things down in reverse
 * order of creation, so nothing outlives what it points into. Database errors while opening are
 * caught and logged, leaving that connection closed.
 */
#include "core/session_data/vivizodovo_session_data.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/db/error.h"
#include "core/log/logger.h"

namespace vivi {
namespace {

constexpr std::string_view kServidorLocal = "0.0.0.0";

// The four-iterator std::equal also requires equal lengths, so "IPServidorX" does not match
// "IPServidor".
bool IgualSinMayusculas(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// A folder of a Windows server keeps its backslashes; a local one is joined with "/".
std::string UnirRuta(const std::string& carpeta, std::string_view fichero) {
    // e.g. "C:\\Vestora" gives "C:\\Vestora\\VESTORA.SISTEMA.FDB", and "/srv/vestora" gives
    // "/srv/vestora/VESTORA.SISTEMA.FDB".
    const char separador = carpeta.find('\\') != std::string::npos ? '\\' : '/';
    return carpeta + separador + std::string(fichero);
}

}  // namespace

TVivizodOvoSessionData::TVivizodOvoSessionData(Logger& log, CarpetasProducto carpetas,
                                               PoolsConexiones* pools)
    : log_(log), pools_(pools) {
    std::string rutaIni = carpetas.datos + "/Vestora.ini";
    Configuracion_ = std::make_unique<TConfiguracion>(std::move(rutaIni), nullptr, nullptr,
                                                      std::move(carpetas), log_);
    // The settings object is built first because the system database's location is read from its
    // ini file.
    AbrirBDSistemaSesion();
    UsuarioActual_ = std::make_unique<TUsuario>(&log_);
}

TVivizodOvoSessionData::~TVivizodOvoSessionData() {
    // The storages and the ini object are not the settings object's to keep.
    Configuracion_->QuitarAdjuntos();
    CerrarBD();
}

db::ConnectParams TVivizodOvoSessionData::Conexion(std::string database) const {
    db::ConnectParams params;
    params.database = std::move(database);
    params.user = "SYSDBA";
    params.password = std::string(kPasswordSYSDBA);
    params.charset = "WIN1252";
    params.leave_shut_file = true;
    return params;
}

PrestamoBD TVivizodOvoSessionData::Prestar(const db::ConnectParams& params) {
    // Without a registry, each connection gets its own one-attachment pool, which goes away with
    // the loan.
    return pools_ ? pools_->Tomar(params) : PoolsConexiones::Suelto(params);
}

std::string TVivizodOvoSessionData::NombreBD(const std::string& servidor, const std::string& ruta) {
    return servidor != kServidorLocal ? servidor + ":" + ruta : ruta;
}

void TVivizodOvoSessionData::ConservarPools(const std::set<std::string>& nombresLista) {
    // The system database's name is always passed along, so its pool survives even though it is
    // not in the hotel list.
    if (pools_) pools_->Conservar(nombreBDSistema_, nombresLista);
}

void TVivizodOvoSessionData::AbrirBDSistemaSesion() {
    TConfiguracion& cfg = *Configuracion_;
    const auto claves = cfg.Ini().ReadSection("Sistema");
    const bool hayIPServidor = std::any_of(claves.begin(), claves.end(), [](const std::string& k) {
        return IgualSinMayusculas(k, "IPServidor");
    });
    // With no IPServidor key in [Sistema], the server and folder come from the configuration's
    // default database. An empty folder then falls back to "data" under the product's data folder.
    if (!hayIPServidor) {
        std::string servidor, carpeta;
        cfg.BaseDatosDefecto(servidor, carpeta);
        if (carpeta.empty()) carpeta = cfg.Carpetas().datos + "/data";
        cfg.IPServidor = servidor;
        cfg.RutaBD = carpeta;
    }
    const std::string ruta = UnirRuta(cfg.RutaBD, kFicheroBDSistema);
    // Unlike NombreBD, an empty server also counts as local here.
    nombreBDSistema_ = cfg.IPServidor.empty() || cfg.IPServidor == kServidorLocal
                           ? ruta
                           : cfg.IPServidor + ":" + ruta;
    try {
        // Clearing first returns any previous loan before a new one is taken, so a reopen never
        // holds two.
        CerrarBDSistemaSesion();
        BDSISTEMA_.emplace(Prestar(Conexion(nombreBDSistema_)));
        TranSIS_.emplace(**BDSISTEMA_);
        APPStorage_.SetTransaction(&*TranSIS_);
        cfg.SetAPPStorage(&APPStorage_);
    } catch (const db::DbError& e) {
        // Undoes whatever part of the open succeeded, so BDSistemaAbierta stays false and
        // APPStorage_ is left without a transaction.
        CerrarBDSistemaSesion();
        // An I/O error code is reported as the database file being absent; any other error is
        // logged together with the error's own text.
        if (e.code() == db::kIoError) {
            log_.EscribirLog(
                kError, "No existe la base de datos de sistema. Ejecute Vestora para recrearla.");
        } else {
            log_.EscribirLog(kError, "No se puede abrir la base de datos de sistema.");
            log_.EscribirLog(kError, e.what());
        }
    }
}

void TVivizodOvoSessionData::CerrarBDSistemaSesion() {
    APPStorage_.SetTransaction(nullptr);
    TranSIS_.reset();
    BDSISTEMA_.reset();
}

void TVivizodOvoSessionData::CerrarBD() {
    // The user record and the storage point into the query and the transaction, so they are
    // cleared before those are destroyed. Query, transaction and loan then go in reverse order of
    // creation.
    if (UsuarioActual_) UsuarioActual_->Query = nullptr;
    IBQuery_.reset();
    DBStorage_.SetTransaction(nullptr);
    IBTransaction_.reset();  // rolls back what was not committed
    VestoraDB_.reset();
}

void TVivizodOvoSessionData::AbrirBD(const std::string& servidor, const std::string& ruta,
                                     const std::string& /*defecto*/) {
    // Cleared first so that a successful open reports no error.
    errorBD_.reset();
    try {
        CerrarBD();
        VestoraDB_.emplace(Prestar(Conexion(NombreBD(servidor, ruta))));
        IBTransaction_.emplace(**VestoraDB_);
        IBQuery_ = std::make_unique<db::Query>(*IBTransaction_);
        UsuarioActual_->Query = IBQuery_.get();
        DBStorage_.SetTransaction(&*IBTransaction_);
        TConfiguracion& cfg = *Configuracion_;
        cfg.SetDBStorage(&DBStorage_);
        cfg.UsarIniPropioComoSecundario();
        // Rereading runs after DBStorage_ is attached; any DbError it throws closes the database
        // just like a failed attach.
        cfg.ReleerConfiguracion();
    } catch (const db::DbError& e) {
        CerrarBD();
        errorBD_ = e.Detached();
        log_.EscribirLog(kError, "Error abriendo BD " + servidor + ":" + ruta + ": " + e.what());
    }
}

db::Query& TVivizodOvoSessionData::IBQuery() {
    if (!IBQuery_) throw db::DbError("Database not open", 0);
    return *IBQuery_;
}

db::Transaction& TVivizodOvoSessionData::IBTransaction() {
    if (!IBTransaction_) throw db::DbError("Database not open", 0);
    return *IBTransaction_;
}

void TVivizodOvoSessionData::Commit() { Confirmar(nullptr); }

void TVivizodOvoSessionData::Commit(const db::CommitCheck& check) { Confirmar(&check); }

void TVivizodOvoSessionData::Confirmar(const db::CommitCheck* check) {
    db::Transaction& tr = IBTransaction();
    // An inactive transaction has nothing to commit, so in that case only the restart is tried.
    if (tr.active()) db::CommitChecked(tr, check, log_);
    // The work is kept: a transaction that cannot begin after it (its attachment ended
    // meanwhile) fails the call's next statement, not the commit.
    try {
        tr.Start();
    } catch (const db::DbError&) {
    }
}

void TVivizodOvoSessionData::Rollback() {
    db::Transaction& tr = IBTransaction();
    if (tr.active()) tr.Rollback();
    // Unlike Confirmar, a restart that fails here throws to the caller.
    tr.Start();
}

}  // namespace vivi
