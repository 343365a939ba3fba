/*
 * Runs the service's start-up in the TFVivizodOvoData constructor: version data first, then
 * settings and log, then how plain database paths are reached, then each system database and the
 * hotel database, opened only to be checked. Start-up ends either by throwing ArranqueFallido,
 * when the service's own system database cannot be opened, or by setting terminacion_, when the
 * hotel database fails its version check; a failure to open the product's system database is only
 * logged. The free parsers turn settings and version-resource text into values, giving nullopt for
 * anything malformed.
 */
#include "core/service/vivizodovo_data.h"

#include <cctype>
#include <chrono>
#include <iostream>
#include <map>

#include "core/db/error.h"
#include "core/db/query.h"
#include "core/db/script.h"
#include "core/db/transaction.h"
#include "core/http/nocase.h"
#include "core/ini/ini_file.h"
#include "core/log/consola.h"
#include "core/service/revision_ajustes.h"
#include "core/versioninfo/app_version_info.h"

namespace vivi {
namespace {

// The service's own system database holds one settings table; nothing reads it yet, but
// the product's tools expect it to be there.
constexpr std::string_view kScriptBDSistema =
    "CREATE TABLE CONFIG\n"
    "(\n"
    "        SECTION varchar(150) NOT NULL,\n"
    "        OPTIONNAME varchar(150) NOT NULL,\n"
    "        OPTIONVALUE varchar(500),\n"
    "        CONSTRAINT PK_CONFIG PRIMARY KEY (SECTION,OPTIONNAME)\n"
    ");\n"
    "GRANT DELETE, INSERT, REFERENCES, SELECT, UPDATE\n"
    "ON CONFIG TO  SYSDBA WITH GRANT OPTION;\n";

constexpr std::string_view kSelectAppVersion =
    "SELECT V_MAYOR,V_MENOR,V_RELEASE,V_COMPILACION FROM APP_VERSION";

constexpr std::string_view kMensajeVersionMinima =
    "No es posible iniciar el servicio. La versión mínima compatible de Vestora es: ";

bool EsLocal(const UbicacionSistema& u) {
    return u.IPServidor.empty() || u.IPServidor == "0.0.0.0";
}

std::optional<int> LeerEntero(std::string_view s) {
    // Parts longer than nine digits are refused, so the result always fits an int (at most
    // 999999999); signs, spaces and other characters give nullopt too, e.g. "12a" or "-1".
    if (s.empty() || s.size() > 9) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

db::ConnectParams ParametrosBD(std::string database) {
    db::ConnectParams p;
    p.database = std::move(database);
    p.user = std::string(kUsuarioBD);
    p.password = std::string(kPasswordBD);
    p.leave_shut_file = true;
    return p;
}

std::optional<db::LocalAccess> LeerAccesoLocal(std::string_view texto) {
    static const std::map<std::string_view, db::LocalAccess, http::NoCaseLess> kValores = {
        {"Automatico", db::LocalAccess::kAutomatic},
        {"Automático", db::LocalAccess::kAutomatic},
        {"Servidor", db::LocalAccess::kServer},
        {"Embebido", db::LocalAccess::kEmbedded},
    };
    const auto it = kValores.find(texto);
    if (it == kValores.end()) return std::nullopt;
    return it->second;
}

std::optional<TVersion> LeerVersionMinima(std::string_view texto) {
    int partes[4];
    for (int i = 0; i < 4; ++i) {
        const auto punto = i < 3 ? texto.find('.') : std::string_view::npos;
        if (i < 3 && punto == std::string_view::npos) return std::nullopt;
        const auto n = LeerEntero(texto.substr(0, punto));
        if (!n) return std::nullopt;
        partes[i] = *n;
        if (i < 3) texto.remove_prefix(punto + 1);
    }
    return TVersion(partes[0], partes[1], partes[2], partes[3]);
}

TFVivizodOvoData::TFVivizodOvoData(Opciones opciones) : opciones_(std::move(opciones)) {
    // Versions come first because they need only RutaAplicacion; the minimum database version read
    // here is what ComprobarVersionBD checks against.
    LeerVersiones();
    rutaIniVestora_ = (opciones_.CarpetaDatos / "Vestora.ini").string();
    sistema_ = LeerUbicacionSistema(rutaIniVestora_, opciones_.CarpetaDatos);

    // The log is made right after the settings, so the settings warnings written next and every
    // later error reach it.
    ini_ = std::make_unique<ServiceSettings>(opciones_.CarpetaDatos);
    log_ = std::make_unique<log::ServiceLogger>(opciones_.CarpetaDatos);
    for (const auto& aviso : RevisarAjustes(ini_->IniServicio()))
        EscribirLogYConsola(*log_, aviso.nivel, aviso.texto);

    // Set before any database is opened, so their plain paths are already reached as AccesoLocal
    // says.
    ConfigurarAccesoLocal();
    // Opened to check them (the service's own is created when missing), and let go at
    // once: nothing after start-up reads them.
    AbrirBDSistema();
    AbrirBDSistemaVestora();

    // An empty BD leaves hotel as nullopt: no version check is made, terminacion_ stays false, and
    // ServiciosHotel gets no hotel database.
    const std::string bd = ini_->BD();
    std::optional<db::ConnectParams> hotel;
    if (!bd.empty()) {
        // Held for the check only: an attachment kept idle would hold back the product's
        // waiting shutdowns and restores of the file.
        std::optional<db::Attachment> seleccionada = AbrirBDSeleccionada(bd);
        // A failed check does not throw: the constructor still finishes, the parameters are still
        // passed on, and the caller learns of it through TerminacionSolicitada.
        if (!ComprobarVersionBD(seleccionada)) terminacion_ = true;
        hotel = ParametrosBD(bd);
        // Applied only where the embedded engine holds the file; the sessions' own
        // attachments keep the default.
        hotel->page_buffers = ini_->PaginasCache();
    }
    servicios_ = std::make_unique<ServiciosHotel>(
        *log_, *ini_, std::move(hotel), opciones_.MaxConexionesHotel, opciones_.EsperasEnvios);
}

// After this reset the members go in reverse declaration order, so accesoLocal_ goes before log_,
// which the local-server settings were given to write to.
TFVivizodOvoData::~TFVivizodOvoData() {
    // The pool's attachments go first, then how plain paths are reached, then the logs last.
    servicios_.reset();
}

void TFVivizodOvoData::ConfigurarAccesoLocal() {
    db::LocalServerSettings acceso;
    const std::string texto = ini_->AccesoLocal();
    const auto leido = LeerAccesoLocal(texto);
    // Text the parser does not accept is logged as a warning and replaced by Automatico rather
    // than stopping start-up.
    if (!leido) {
        log_->EscribirLog(kAviso, "Valor no válido de [DB Access] AccesoLocal: \"" + texto +
                                      "\"; se usa Automatico");
    }
    acceso.access = leido.value_or(db::LocalAccess::kAutomatic);
    acceso.host = ini_->ServidorLocal();
    // IntervaloServidorLocal is taken as a number of seconds.
    acceso.recheck = std::chrono::seconds(ini_->IntervaloServidorLocal());
    acceso.user = std::string(kUsuarioBD);
    acceso.password = std::string(kPasswordBD);
    acceso.log = log_.get();
    // The handle returned by the process-wide local server is kept in accesoLocal_ for the
    // object's life.
    accesoLocal_ = db::LocalServer::Process().Configure(std::move(acceso));
}

void TFVivizodOvoData::LiberarConexionesHotel() { servicios_->LiberarConexiones(); }

void TFVivizodOvoData::EscribirError(std::string_view mensaje) {
    // Standard error gets every message, flushed by endl; the log gets it only when log_ is set.
    std::cerr << mensaje << std::endl;
    if (log_) log_->EscribirLog(kError, mensaje);
}

// The service's version comes from its own version resource, along with the minimum database
// version kept as text under DBVersionVest; the desktop program's comes from its executable in
// RutaAplicacion, with its build fixed to 0.
void TFVivizodOvoData::LeerVersiones() {
    TAppVersionInfo propia;
    propia.SetEnabled(true);
    versionServicio_ = TVersion(propia.ProductVersionMajor(), propia.ProductVersionMinor(),
                                propia.ProductVersionRelease(), propia.ProductVersionBuild());
    dbVersionVest_ = propia.QueryStringValue("DBVersionVest");

    TAppVersionInfo principal;
    principal.SetFileName((opciones_.RutaAplicacion / "Roruved.exe").string());
    principal.SetEnabled(true);
    std::string producto = principal.ProductName();
    for (char& c : producto) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The code is the first four characters of the product name in upper case; a shorter name is
    // kept whole, e.g. "abc" gives "ABC".
    codigoAplicacionPrincipal_ = producto.substr(0, 4);
    descripcionAplicacionPrincipal_ = principal.FileDescription();
    versionAplicacionPrincipal_ =
        TVersion(principal.ProductVersionMajor(), principal.ProductVersionMinor(),
                 principal.ProductVersionRelease(), 0);
}

void TFVivizodOvoData::AbrirBDSistema() {
    const std::string ruta = RutaBDSistema(sistema_, kFicheroBDSistema);
    bool creada = false;
    // Each pass is one attempt, creation included: with MaxIntentos 3, an I/O error on the first
    // creates the file and the second attach is tried; other errors are logged and retried until
    // the attempts run out, and start-up then stops with ArranqueFallido.
    for (int intento = 1; intento <= opciones_.MaxIntentos; ++intento) {
        try {
            // The returned attachment is not kept: the open only shows that the file can be
            // reached.
            db::Attachment::Attach(ParametrosBD(ruta));
            bdSistemaAbierta_ = true;
            return;
        } catch (const db::DbError& e) {
            // Creation is tried once only, whatever it returns, so a later I/O error is logged
            // like any other.
            if (e.code() == db::kIoError && !creada) {
                creada = true;
                CrearBDSistema();
                continue;
            }
            EscribirError(std::string("No se puede abrir la base de datos de sistema: ") +
                          e.what());
        }
    }
    EscribirError("No se puede abrir la base de datos de sistema " + ruta +
                  ". El servicio se detiene.");
    throw ArranqueFallido("No se puede abrir la base de datos de sistema");
}

bool TFVivizodOvoData::CrearBDSistema() {
    const std::string ruta = RutaBDSistema(sistema_, kFicheroBDSistema);
    try {
        // The parent folder is created only for a location on this machine.
        if (EsLocal(sistema_)) {
            std::filesystem::create_directories(std::filesystem::path(ruta).parent_path());
        }
        // Created, given the settings table by the script, then detached; any database or other
        // exception is logged and the result is false.
        auto bd = db::Attachment::Create(ParametrosBD(ruta));
        db::RunScript(bd, kScriptBDSistema);
        bd.Detach();
        return true;
    } catch (const db::DbError& e) {
        EscribirError(std::string("Algún problema creando BD Sistema: ") + e.what());
    } catch (const std::exception& e) {
        EscribirError(e.what());
    }
    return false;
}

void TFVivizodOvoData::AbrirBDSistemaVestora() {
    const std::string ruta = RutaBDSistema(sistema_, kFicheroBDSistemaVestora);
    // I/O errors are retried until the last attempt; that one, or any other error, is logged and
    // the method returns with bdSistemaVestoraAbierta_ false, so start-up goes on without this
    // database.
    for (int intento = 1; intento <= opciones_.MaxIntentos; ++intento) {
        try {
            db::Attachment::Attach(ParametrosBD(ruta));
            bdSistemaVestoraAbierta_ = true;
            return;
        } catch (const db::DbError& e) {
            // A file that cannot be read may be one the product is still copying in place.
            if (e.code() == db::kIoError && intento < opciones_.MaxIntentos) continue;
            log_->EscribirLog(kError,
                              std::string("No se puede abrir la base de datos de sistema de "
                                          "Vestora: ") + e.what());
            return;
        } catch (const std::exception& e) {
            log_->EscribirLog(kError,
                              std::string("No se puede abrir la base de datos de sistema de "
                                          "Vestora: ") + e.what());
            return;
        }
    }
}

// Any exception is logged and gives nullopt, which ComprobarVersionBD then counts as a failed
// check.
std::optional<db::Attachment> TFVivizodOvoData::AbrirBDSeleccionada(const std::string& ruta) {
    try {
        return db::Attachment::Attach(ParametrosBD(ruta));
    } catch (const std::exception& e) {
        EscribirError(std::string("No se puede abrir la base de datos seleccionada: ") + e.what());
    }
    return std::nullopt;
}

bool TFVivizodOvoData::ComprobarVersionBD(std::optional<db::Attachment>& bd) {
    // The selected database that did not open has been logged already.
    if (!bd) return false;
    try {
        db::Transaction tx(*bd);
        db::Query q(tx);
        q.Add(kSelectAppVersion);
        q.Open();
        TVersion actual(0, 0, 0, 0);
        if (!q.Eof()) {
            actual = TVersion(q.get<int>("V_MAYOR"), q.get<int>("V_MENOR"),
                              q.get<int>("V_RELEASE"), q.get<int>("V_COMPILACION"));
        }
        q.Close();
        tx.Commit();
        const auto minima = LeerVersionMinima(dbVersionVest_);
        if (!minima) {
            EscribirError("Versión mínima de base de datos no válida: " + dbVersionVest_);
            return false;
        }
        if (actual < *minima) {
            EscribirError(std::string(kMensajeVersionMinima) + dbVersionVest_);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        EscribirError(std::string("No se puede comprobar la versión de la base de datos: ") +
                      e.what());
        return false;
    }
}

}  // namespace vivi
