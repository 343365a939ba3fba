/*
 * Loads the hotel product's settings into TConfiguracion's public fields from its own ini file,
 * two CONFIG storages (the hotel database's and the product system database's) and a second ini
 * object. The constructor reads the [InterBase] keys and then calls LeerConfiguracion.
 * LeerConfiguracion always rereads the [Sistema] keys. Only when both storages and the second ini
 * are attached does it go on: it opens both storages, reads the hotel keys, then the system keys,
 * then the second ini's keys and the IDBOX keys, and finally creates two product folders. Storage
 * reads go through the nested Lector, which turns a value of the wrong type into the key's default
 * plus a log line.
 */
#include "core/config/configuracion.h"

#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "core/config/comma_text.h"
#include "core/config/config_storage.h"
#include "core/db/error.h"
#include "core/db/error_pasajero.h"
#include "core/log/logger.h"
#include "core/paths/vista_paths.h"

namespace vivi {
namespace fs = std::filesystem;

namespace {
// Prefix of every log line this file writes for a failed read; the exception's text follows it
// after a space.
constexpr std::string_view kIncidencia =
    "Ha ocurrido alguna incidencia al leer el fichero VESTORA.INI:";
}

// The data folder is built by plain string concatenation, so any separator between the two parts
// must already be in one of the strings.
CarpetasProducto CarpetasProducto::DelProceso() {
    const TVistaPaths& paths = GetVistaPaths();
    return {paths.GetCommonAppDataPath() + std::string(kSubPathVestora),
            paths.GetCommonDocumentsPath()};
}

// Reads one key of a storage into its field. A value that is there but does not convert
// gives the key's default and a log line, and the read goes on with the next key.
class TConfiguracion::Lector {
  public:
    // UsarStorage switches the storage while the log stays fixed, which is why the storage is held
    // in a reference_wrapper rather than as a plain reference.
    Lector(ConfigStorage& storage, Logger& log) : storage_(storage), log_(log) {}

    void B(std::string_view path, bool& field, bool def) {
        // The lambda captures path and def by reference; Leer runs it before this call returns, so
        // those references are still valid.
        Leer(path, field, def, [&] { return storage_.get().ReadBoolean(path, def); });
    }
    void I(std::string_view path, int& field, int def) {
        Leer(path, field, def, [&] { return storage_.get().ReadInteger(path, def); });
    }
    // The stored value is read as an int with def widened to int. A value outside the int16_t
    // range is turned into a ConfigValueError, so Leer falls back to def instead of truncating:
    // "40000" gives def and a log line, while "300" gives 300.
    void I16(std::string_view path, std::int16_t& field, std::int16_t def) {
        Leer(path, field, def, [&] {
            const int value = storage_.get().ReadInteger(path, def);
            if (value < std::numeric_limits<std::int16_t>::min() ||
                value > std::numeric_limits<std::int16_t>::max()) {
                throw ConfigValueError(std::to_string(value) + " is out of range (" +
                                       std::string(path) + ")");
            }
            return static_cast<std::int16_t>(value);
        });
    }
    // No Leer wrapper here: the storage's header lists ReadString among the reads that do not
    // throw ConfigValueError. Any exception from this read ends the whole read in
    // LeerConfiguracion.
    void T(std::string_view path, std::string& field, const std::string& def) {
        field = storage_.get().ReadString(path, def);
    }
    void D(std::string_view path, double& field, double def) {
        Leer(path, field, def, [&] { return storage_.get().ReadDateTime(path, def); });
    }
    // Rebinds only the storage; later calls read from the new one and write to the same log.
    void UsarStorage(ConfigStorage& storage) { storage_ = storage; }

  private:
    template <typename F, typename Read>
    void Leer(std::string_view path, F& field, F def, Read read) {
        // Only ConfigValueError is caught. A DbError or any other exception from read leaves the
        // field unchanged and propagates to LeerConfiguracion, which stops at that key.
        try {
            field = read();
        } catch (const ConfigValueError& e) {
            field = def;
            log_.EscribirLog(kError, std::string(kIncidencia) + " " + e.what());
        }
    }

    std::reference_wrapper<ConfigStorage> storage_;
    Logger& log_;
};

// The two [InterBase] reads run outside LeerConfiguracion's try, so their failures reach the
// caller. iniSecundario_ is still null at this point, so the LeerConfiguracion call below reads
// only the first part. The full read needs UsarIniPropioComoSecundario followed by
// ReleerConfiguracion.
TConfiguracion::TConfiguracion(std::string rutaIni, ConfigStorage* dbStorage,
                               ConfigStorage* appStorage, CarpetasProducto carpetas, Logger& log)
    : ini_(std::move(rutaIni)), carpetas_(std::move(carpetas)), log_(log) {
    IPServidorBD = ini_.ReadString("InterBase", "IPServidorBD", "0.0.0.0");
    RutaBDInterBase = ini_.ReadString("InterBase", "RutaBD", "");
    dbStorage_ = dbStorage;
    appStorage_ = appStorage;
    LeerConfiguracion();
}

TConfiguracion::~TConfiguracion() = default;

// With these three pointers null, a later LeerConfiguracion reads only the first part, and
// ListaBasesDatos and GuardarBasesDatos throw a DbError.
void TConfiguracion::QuitarAdjuntos() {
    dbStorage_ = nullptr;
    appStorage_ = nullptr;
    iniSecundario_ = nullptr;
}

// These own-ini reads run on every LeerConfiguracion, before its try, so a failure here passes to
// the caller and nothing else is read.
void TConfiguracion::LeerPrimeraParte() {
    IPServidor = ini_.ReadString("Sistema", "IPServidor", "");
    RutaBD = ini_.ReadString("Sistema", "RutaBD", "");
    FechaInfoAdicional = ini_.ReadString("Sistema", "FechaInfoAdicional", "");
    DobleBufferPlanning = ini_.ReadBool("Operacion", "DobleBufferPlanning", true);
}

void TConfiguracion::LeerConfiguracion() {
    LeerPrimeraParte();
    // If any attachment is missing, only the first part is refreshed; every other field keeps the
    // value it already had.
    if (!iniSecundario_ || !dbStorage_ || !appStorage_) return;
    try {
        // Both tables are reread before any key is read, so the reads below are served from fresh
        // copies. A DbError here (say, a database without CONFIG) skips every storage read.
        dbStorage_->Open();
        appStorage_->Open();
        Lector lector(*dbStorage_, log_);
        LeerDeDBStorage(lector);
        // The same Lector and log, now pointed at the system storage for its keys.
        lector.UsarStorage(*appStorage_);
        LeerDeAPPStorage(lector);
        // Besides the second ini's keys, this also reads the system storage's Festivos section
        // through LeerFestivos.
        LeerDeIniSecundario(lector);
        IDBOXEnabled = ini_.ReadBool("IDBOX", "Enabled", false);
        IDBOXContinuousReadMode = ini_.ReadBool("IDBOX", "ContinuousReadMode", false);
        IDBOXPuerto_Lector = ini_.ReadString("IDBOX", "Puerto_Lector", "");
        // Runs last, only if every read above succeeded. A filesystem_error thrown here is a
        // std::exception, so the last handler logs it.
        CrearCarpetas();
    } catch (const db::DbError& e) {
        // A read that the database could not finish now (its connection lost or ended, a
        // shutdown, a lock) would leave the settings part new and part old or default, and
        // a later try may well read them whole: it passes to the caller, whose call fails.
        if (db::ErrorPasajero(e)) throw;
        // Every other database error is logged and not rethrown; the fields read before it keep
        // their new values.
        log_.EscribirLog(kError, std::string(kIncidencia) + " " + e.what());
    } catch (const std::exception& e) {
        // No one can answer a prompt in the service: the text goes to the log, and the
        // fields read so far keep their new values (a database without CONFIG, say).
        log_.EscribirLog(kError, std::string(kIncidencia) + " " + e.what());
    }
}

// Keys are read in this order; an exception other than ConfigValueError stops at its key and
// leaves every later field with its old value.
void TConfiguracion::LeerDeDBStorage(Lector& r) {
    const std::string& d = carpetas_.datos;
    r.I("Factura\\CodigoInicialS1", CodigoInicialS1, 1);
    r.I("Factura\\CodigoInicialS2", CodigoInicialS2, 1);
    r.I("Factura\\CodigoInicialR1", CodigoInicialR1, 1);
    r.I("Factura\\CodigoInicialR2", CodigoInicialR2, 1);

    r.B("CONTABILIDAD\\FmtIdFiscal_A3", FmtIdFiscal_A3, true);
    r.I("CONTABILIDAD\\LONCCC", LONCCC, 10);
    r.T("CONTABILIDAD\\ESTCCC", ESTCCC, "7000000000");
    r.T("CONTABILIDAD\\CCTESORERIA", CCTESORERIA, "5720000000");

    // When the field itself is passed as the default, a missing row or empty value keeps the
    // field's current value. On a first read with no row, CargosAutomaticos stays false.
    r.B("CHAR\\CargosAutomaticos", CargosAutomaticos, CargosAutomaticos);
    r.B("CHAR\\EliminarCargosPasados", EliminarCargosPasados, EliminarCargosPasados);
    r.I16("CHAR\\IntervaloLectura", IntervaloLectura, IntervaloLectura);

    // Read as a date-time held in a double; a missing row gives 0.
    r.D("Operacion\\HoraLimiteDefecto", HoraLimiteDefecto, 0);
    r.B("Operacion\\ReservasAnterioresHoy", ReservasAnterioresHoy, false);
    r.B("Operacion\\PropagarCambiosFechasReserva", PropagarCambiosFechasReserva, true);
    r.B("Operacion\\FacturarReservasNoFinalizadas", FacturarReservasNoFinalizadas, true);
    r.I16("Operacion\\TarifaEstandar", TarifaEstandar, 1);
    r.T("Operacion\\RegimenDefecto", RegimenDefecto, "");
    r.B("Operacion\\PreguntarModifReserva", PreguntarModifReserva, false);
    r.T("Operacion\\ConceptoEstancia", ConceptoEstancia,
        "Hab. <NUMHAB> <TIPOHAB> en <REGIMEN> en temp. <DESCTEMP>");
    r.B("Operacion\\DividirCeldas", DividirCeldas, false);
    r.B("Operacion\\ComienzoPlanningAyer", ComienzoPlanningAyer, false);
    // A single default shared by every letter colour and by ColorHBloqueada.
    constexpr int kLetra = 15790320;
    r.I("Operacion\\ColorRConfirmada", ColorRConfirmada, 48128);
    r.I("Operacion\\ColorLetraRConfirmada", ColorLetraRConfirmada, kLetra);
    r.I("Operacion\\ColorRNoConfirmada", ColorRNoConfirmada, 6868379);
    r.I("Operacion\\ColorLetraRNoConfirmada", ColorLetraRNoConfirmada, kLetra);
    r.I("Operacion\\ColorRPosible", ColorRPosible, 16711935);
    r.I("Operacion\\ColorLetraRPosible", ColorLetraRPosible, kLetra);
    r.I("Operacion\\ColorRCupo", ColorRCupo, 35516);
    r.I("Operacion\\ColorLetraRCupo", ColorLetraRCupo, kLetra);
    r.I("Operacion\\ColorROcupada", ColorROcupada, 12320768);
    r.I("Operacion\\ColorLetraROcupada", ColorLetraROcupada, kLetra);
    r.I("Operacion\\ColorRCupoOcupada", ColorRCupoOcupada, 25276);
    r.I("Operacion\\ColorLetraRCupoOcupada", ColorLetraRCupoOcupada, kLetra);
    r.I("Operacion\\ColorRFacturada", ColorRFacturada, 188);
    r.I("Operacion\\ColorLetraRFacturada", ColorLetraRFacturada, kLetra);
    r.I("Operacion\\ColorHBloqueada", ColorHBloqueada, kLetra);
    r.I("Operacion\\ColorLetraHBloqueada", ColorLetraHBloqueada, 188);
    r.B("Operacion\\ModoFacturacionPorDias", ModoFacturacionPorDias, false);
    r.B("Operacion\\HabitacionesListas", HabitacionesListas, false);
    r.B("Operacion\\CambiarTitularReserva", CambiarTitularReserva, false);
    r.B("Operacion\\HabitacionesMovibles", HabitacionesMovibles, true);
    r.B("Operacion\\PermitirOverbooking", PermitirOverbooking, false);
    r.I16("Operacion\\CambioSabanas", CambioSabanas, 0);
    r.B("Operacion\\NoCambioSabanasSalida", NoCambioSabanasSalida, false);
    r.B("Operacion\\UsarPermisos", UsarPermisos, UsarPermisos);
    r.B("Operacion\\IvaIncluidoDefecto", IvaIncluidoDefecto, true);

    r.T("INE\\INECodHabitacionDoble", INECodHabitacionDoble, "");
    r.T("INE\\INECodApsEstudio", INECodApsEstudio, "");
    r.T("INE\\INECodAps24", INECodAps24, "");
    r.T("INE\\INECodAps46", INECodAps46, "");

    r.T("Varios\\SerieFacturacionDef", SerieFacturacionDef, "S1");
    r.I("Varios\\NDecimales", NDecimales, 2);
    r.B("Varios\\IncluirNotasenGobernanta", IncluirNotasenGobernanta, false);
    r.B("Varios\\AvisoFormaPago", AvisoFormaPago, false);
    r.B("Varios\\AdmiteSplSupletorio", AdmiteSplSupletorio, true);
    r.B("Varios\\AdmiteSplUsoInd", AdmiteSplUsoInd, true);
    r.B("Varios\\AdmiteSplCuna", AdmiteSplCuna, true);
    r.B("Varios\\AdmiteSplMascota", AdmiteSplMascota, true);
    r.B("Varios\\AdmiteSpl3H", AdmiteSpl3H, true);
    r.B("Varios\\AdmiteSpl4H", AdmiteSpl4H, true);
    r.B("Varios\\AdmiteSplNino", AdmiteSplNino, true);

    r.B("TarifasAV\\AplicarDtosTarifa", AplicarDtosTarifa, AplicarDtosTarifa);

    r.T("CONF_EMAIL\\NombreRemitente", NombreRemitente, "");
    r.T("CONF_EMAIL\\DireccionRemitente", DireccionRemitente, "");
    r.T("CONF_EMAIL\\NombreSMTP", NombreSMTP, "");
    r.I("CONF_EMAIL\\PuertoSMTP", PuertoSMTP, 0);
    r.T("CONF_EMAIL\\UsuarioSMTP", UsuarioSMTP, "");
    r.T("CONF_EMAIL\\PasswordSMTP", PasswordSMTP, "");
    r.T("CONF_EMAIL\\SMTPContentType", SMTPContentType, "");
    r.B("CONF_EMAIL\\UsarTLS", UsarTLS, false);
    r.B("CONF_EMAIL\\UsarAutenticacion", UsarAutenticacion, false);
    r.T("CONF_EMAIL\\AsuntoEmail", AsuntoEmail, "");
    // The default path is built from the data folder: a data folder "D" gives
    // "D/Plantillas/PlantillaMail_VESTORA.html".
    r.T("CONF_EMAIL\\PlantillaEmailReservas", PlantillaEmailReservas,
        d + "/Plantillas/PlantillaMail_VESTORA.html");

    r.T("CONF_EMAIL\\NombreRemitenteFacturas", NombreRemitenteFacturas, "");
    r.T("CONF_EMAIL\\DireccionRemitenteFacturas", DireccionRemitenteFacturas, "");
    r.T("CONF_EMAIL\\NombreSMTPFacturas", NombreSMTPFacturas, "");
    r.I("CONF_EMAIL\\PuertoSMTPFacturas", PuertoSMTPFacturas, 0);
    r.T("CONF_EMAIL\\UsuarioSMTPFacturas", UsuarioSMTPFacturas, "");
    r.T("CONF_EMAIL\\PasswordSMTPFacturas", PasswordSMTPFacturas, "");
    r.T("CONF_EMAIL\\SMTPContentTypeFacturas", SMTPContentTypeFacturas, "");
    r.B("CONF_EMAIL\\UsarTLSFacturas", UsarTLSFacturas, false);
    r.B("CONF_EMAIL\\UsarAutenticacionFacturas", UsarAutenticacionFacturas, false);
    r.T("CONF_EMAIL\\AsuntoEmailFacturas", AsuntoEmailFacturas, "");
    r.T("CONF_EMAIL\\PlantillaEmailFacturas", PlantillaEmailFacturas,
        d + "/Plantillas/PlantillaFacturas_VESTORA.html");

    r.B("CONF_EMAIL\\FirmarPDF", FirmarPDF, false);
    r.T("CONF_EMAIL\\FicheroFirmaPDF", FicheroFirmaPDF, "");
    r.T("CONF_EMAIL\\ClaveFirmaPDF", ClaveFirmaPDF, "");
    r.T("CONF_EMAIL\\FirmantePDF", FirmantePDF, "");
    r.T("CONF_EMAIL\\NombreFuenteFirmaPDF", NombreFuenteFirmaPDF, "");
    r.I("CONF_EMAIL\\ColorFuenteFirmaPDF", ColorFuenteFirmaPDF, -16777208);  // clWindowText
    r.I("CONF_EMAIL\\SizeFuenteFirmaPDF", SizeFuenteFirmaPDF, 8);
    r.B("CONF_EMAIL\\FuenteNegritaFirmaPDF", FuenteNegritaFirmaPDF, false);
    r.B("CONF_EMAIL\\FuenteCursivaFirmaPDF", FuenteCursivaFirmaPDF, false);
    r.B("CONF_EMAIL\\FuenteSubrayadaFirmaPDF", FuenteSubrayadaFirmaPDF, false);
    r.B("CONF_EMAIL\\FuenteTachadaFirmaPDF", FuenteTachadaFirmaPDF, false);
    r.T("CONF_EMAIL\\LogoFirmaPDF", LogoFirmaPDF, "");
    r.T("CONF_EMAIL\\PosicionLogoFirmaPDF", PosicionLogoFirmaPDF, "T");
    r.I("CONF_EMAIL\\PosicionXFirmaPDF", PosicionXFirmaPDF, 0);
    r.I("CONF_EMAIL\\PosicionYFirmaPDF", PosicionYFirmaPDF, 0);

    r.T("GUARDIACIVIL\\DestinoParteViaje", DestinoParteViaje, "GC");
    r.T("GUARDIACIVIL\\Codigo", Codigo, "");
    r.T("GUARDIACIVIL\\Nombre", Nombre, "");
    r.T("GUARDIACIVIL\\Secuencia", Secuencia, "001");
    r.I("GUARDIACIVIL\\NParteInicial", NParteInicial, 1);
    r.I("GUARDIACIVIL\\LibroRegistroIni", LibroRegistroIni, 1);
    r.I("GUARDIACIVIL\\LibroRegistroSig", LibroRegistroSig, 1);
    r.I("GUARDIACIVIL\\NumParteSig", NumParteSig, 1);
    r.T("GUARDIACIVIL\\ConservarUltImpreso", ConservarUltImpreso, "P");

    r.I("ChannelManager\\ChannelManager", ChannelManager, 0);
    // Uses the int16_t range check; an out-of-range stored value gives 30 and a log line.
    r.I16("ChannelManager\\IntervaloConsultaChannel", IntervaloConsultaChannel, 30);
    r.I("ChannelManager\\ColorCeldaChannel", ColorCeldaChannel, 6868379);
    r.I("ChannelManager\\ColorLetraChannel", ColorLetraChannel, kLetra);
}

void TConfiguracion::LeerDeAPPStorage(Lector& r) {
    // Uses the self-default rule, so a missing row keeps ActiveIBEvents as it was.
    r.B("InterBase\\ActiveIBEvents", ActiveIBEvents, ActiveIBEvents);
    r.B("GESVI\\Enabled", GESVIEnabled, false);
    r.B("GESVI\\ModoEventos", GESVIModoEventos, false);
    r.T("GESVI\\IP_Lector", GESVIIP_Lector, "127.0.0.1");
    r.I("GESVI\\Puerto_Lector", GESVIPuerto_Lector, 5254);
}

// The Lector is not used here: these reads call TIniFile directly, so there is no per-key fallback
// and any exception ends the read. LeerConfiguracion has already checked that iniSecundario_ is
// non-null.
void TConfiguracion::LeerDeIniSecundario(Lector&) {
    TIniFile& ini = *iniSecundario_;
    // Ends with '/', so each file name can be appended directly.
    const std::string formatos = carpetas_.datos + "/Formatos/";
    rutaEXPORTDBF = ini.ReadString("CHAR", "rutaEXPORTDBF", "");
    formato = ini.ReadString("Factura", "formato", formatos + "Factura.rpt");
    formatoS2 = ini.ReadString("Factura", "formatoS2", formatos + "FacturaS2.rpt");

    // Every [Formatos] key defaults to its file name under the Formatos folder.
    auto rpt = [&](const char* key, std::string& field, const std::string& file) {
        field = ini.ReadString("Formatos", key, formatos + file);
    };
    rpt("CartaBienvenida", CartaBienvenida, "CartaBienvenida.rpt");
    rpt("ListadoGobernanta", ListadoGobernanta, "ListadoGobernanta.rpt");
    rpt("DatosReserva", DatosReserva, "DatosReserva.rpt");
    rpt("DatosReservaProvisional", DatosReservaProvisional, "DatosReservaProvisional.rpt");
    const std::pair<const char*, std::string*> ine[] = {
        {"EOH1_P2", &EOH1_P2}, {"EOH1_P3", &EOH1_P3}, {"EOH1_P4", &EOH1_P4}, {"EOH2_P2", &EOH2_P2},
        {"EOH2_P3", &EOH2_P3}, {"EOH2_P4", &EOH2_P4}, {"EOAP_P2", &EOAP_P2}, {"EOAP_P3", &EOAP_P3},
        {"EOAP_P4", &EOAP_P4}, {"EOHM", &EOHM}};
    // Each key names both the ini key and the file: "EOH1_P2" defaults to
    // ".../Formatos/ListadoINE_EOH1_P2.rpt".
    for (const auto& [key, field] : ine) {
        rpt(key, *field, std::string("ListadoINE_") + key + ".rpt");
    }
    rpt("ParteViajeA5", ParteViajeA5, "ParteViajeA5.rpt");
    rpt("ParteViajeFax", ParteViajeFax, "ParteViaje2.rpt");

    PintaNombres = ini.ReadBool("Operacion", "PintaNombres", true);
    const int altura = ini.ReadInteger("Operacion", "AlturaCeldaPlanning", 15);
    // A value outside 11..20 becomes 15: 25 gives 15 and 12 stays 12. The cast cannot overflow
    // because the result is always in 11..20.
    AlturaCeldaPlanning = static_cast<std::int16_t>(altura < 11 || altura > 20 ? 15 : altura);
    DistinguirPlantas = ini.ReadBool("Operacion", "DistinguirPlantas", true);
    ColorLineaDivisoria = ini.ReadInteger("Operacion", "ColorLineaDivisoria", 0);
    const int grosor = ini.ReadInteger("Operacion", "GrosorLineaDivisoria", 5);
    // A value outside 3..7 becomes 5: 9 gives 5 and 4 stays 4.
    GrosorLineaDivisoria = grosor < 3 || grosor > 7 ? 5 : grosor;
    // Reads the system storage in the middle of the planning keys; a DbError from it leaves
    // PlanningDiasNegrita and the keys after it unread.
    LeerFestivos();
    PlanningDiasNegrita = ini.ReadBool("Operacion", "PlanningDiasNegrita", false);
    EFacturasPath = ini.ReadString("Operacion", "EFacturasPath", carpetas_.datos + "/eFactura");
    EmailEFactura = ini.ReadString("Operacion", "EmailEFactura", "");
    RutaImagenes = ini.ReadString("Operacion", "RutaImagenes", carpetas_.documentosComunes);
    ConceptoCobro = ini.ReadInteger("Cobros", "ConceptoCobro", 0);
    Ruta = ini.ReadString("GUARDIACIVIL", "Ruta",
                          carpetas_.documentosComunes + "/Partes Guardia Civil");
    UltimoUsuario = ini.ReadString("Varios", "UltimoUsuario", "");
}

void TConfiguracion::CrearCarpetas() {
    for (const std::string& folder :
         {carpetas_.datos + "/eFactura", carpetas_.documentosComunes + "/Partes Guardia Civil"}) {
        // create_directories builds every missing parent folder and throws filesystem_error if it
        // fails.
        if (!fs::exists(folder)) fs::create_directories(folder);
    }
}

void TConfiguracion::LeerFestivos() {
    // With no system storage attached, the previous holiday list is kept, not cleared.
    if (!appStorage_) return;
    // Cleared first so that a reread replaces the list instead of appending to it.
    festivos_.clear();
    std::vector<std::string> lineas;
    LeerSeccionConfig(*appStorage_, "Festivos", lineas);
    for (const std::string& linea : lineas) {
        // Each line yields one Festivo, so a repeated name yields repeated entries. The lines
        // "Nacional=a,b" and "Nacional=c" give two Nacional entries, both built from "a,b".
        const std::string nombre = NameOf(linea);
        // As a string list's Values lookup: of two lines with one name, the first counts.
        std::string valor;
        for (const std::string& otra : lineas) {
            if (NameOf(otra) == nombre) {
                valor = ValueOf(otra);
                break;
            }
        }
        festivos_.push_back({nombre, CommaTextSplit(valor)});
    }
}

void TConfiguracion::LeerSeccionConfig(ConfigStorage& storage, std::string_view seccion,
                                       std::vector<std::string>& destino) {
    // Appends to destino without clearing it. The lines come from a returned vector, so moving
    // them out is allowed.
    for (std::string& linea : storage.ReadSectionLines(seccion)) {
        destino.push_back(std::move(linea));
    }
}

}  // namespace vivi
