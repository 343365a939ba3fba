#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ini/ini_file.h"

namespace vivi {

class ConfigStorage;
class Logger;

// The product's folders that the settings' defaults and the per-database copies name.
struct CarpetasProducto {
    std::string datos;              // the data folder (Vestora.ini lives here)
    std::string documentosComunes;  // the common documents folder

    // <common application data>/Rizuru Vururudorur/Vestora and the common documents
    // folder of the process's known folders.
    static CarpetasProducto DelProceso();
};

// A holiday list of the system database's section Festivos: its name and its dates.
struct Festivo {
    std::string nombre;
    std::vector<std::string> valores;
};

// The hotel product's settings object: the product's ini file and, once the two CONFIG
// storages and the second ini object are attached, the option tables of the product's
// system database and of the chosen hotel database. It also keeps the hotel database
// list. Not shared between threads.
class TConfiguracion {
  public:
    // Reads the [InterBase] keys and runs LeerConfiguracion. A failure of the first read
    // passes to the caller; the full read logs its failures instead, but for one the
    // database could not finish now (see LeerConfiguracion).
    TConfiguracion(std::string rutaIni, ConfigStorage* dbStorage, ConfigStorage* appStorage,
                   CarpetasProducto carpetas, Logger& log);
    ~TConfiguracion();
    TConfiguracion(const TConfiguracion&) = delete;
    TConfiguracion& operator=(const TConfiguracion&) = delete;

    // A failure ends the read where it happened and is logged; the fields read before it
    // keep their new values. A database error that a later try may not meet
    // (db::ErrorPasajero: the connection lost or ended, a shutdown, a lock) passes to the
    // caller instead, so that no call runs on settings read in part.
    void LeerConfiguracion();
    void ReleerConfiguracion() { LeerConfiguracion(); }
    void LeerFestivos();
    // Appends "OPTIONNAME=OPTIONVALUE" of each row of the section to `destino`.
    static void LeerSeccionConfig(ConfigStorage& storage, std::string_view seccion,
                                  std::vector<std::string>& destino);

    // The hotel database list, lines "BDn=description,server,path[,1]".
    const std::vector<std::string>& ListaBasesDatos();
    void GuardarBasesDatos(const std::vector<std::string>& lista);
    int LeerConexionDefecto() const;
    void CopiarFicheroEmpresa(const std::string& fichero, const std::string& prefijo) const;
    void BaseDatosDefecto(std::string& servidor, std::string& carpeta) const;

    // Attachments, none of them owned. The per-call module uses this object's own ini file
    // as the second one, and detaches everything before it frees the object.
    void SetDBStorage(ConfigStorage* storage) { dbStorage_ = storage; }
    void SetAPPStorage(ConfigStorage* storage) { appStorage_ = storage; }
    void UsarIniPropioComoSecundario() { iniSecundario_ = &ini_; }
    void QuitarAdjuntos();

    TIniFile& Ini() { return ini_; }
    const CarpetasProducto& Carpetas() const { return carpetas_; }
    const std::vector<Festivo>& Festivos() const { return festivos_; }

    // [Sistema] (first read; the per-call module may overwrite them).
    std::string IPServidor;
    std::string RutaBD;
    std::string FechaInfoAdicional;
    bool DobleBufferPlanning = true;
    // [InterBase], read once by the constructor.
    std::string IPServidorBD = "0.0.0.0";
    std::string RutaBDInterBase;

    // Hotel storage: Factura.
    int CodigoInicialS1 = 1, CodigoInicialS2 = 1, CodigoInicialR1 = 1, CodigoInicialR2 = 1;
    // CONTABILIDAD.
    bool FmtIdFiscal_A3 = true;
    int LONCCC = 10;
    std::string ESTCCC = "7000000000";
    std::string CCTESORERIA = "5720000000";
    // CHAR.
    bool CargosAutomaticos = false;
    bool EliminarCargosPasados = true;
    std::int16_t IntervaloLectura = 30;
    // Operacion.
    double HoraLimiteDefecto = 0;
    bool ReservasAnterioresHoy = false;
    bool PropagarCambiosFechasReserva = true;
    bool FacturarReservasNoFinalizadas = true;
    std::int16_t TarifaEstandar = 1;
    std::string RegimenDefecto;
    bool PreguntarModifReserva = false;
    std::string ConceptoEstancia = "Hab. <NUMHAB> <TIPOHAB> en <REGIMEN> en temp. <DESCTEMP>";
    bool DividirCeldas = false;
    bool ComienzoPlanningAyer = false;
    // State colours: 0 until the full read.
    int ColorRConfirmada = 0, ColorLetraRConfirmada = 0;
    int ColorRNoConfirmada = 0, ColorLetraRNoConfirmada = 0;
    int ColorRPosible = 0, ColorLetraRPosible = 0;
    int ColorRCupo = 0, ColorLetraRCupo = 0;
    int ColorROcupada = 0, ColorLetraROcupada = 0;
    int ColorRCupoOcupada = 0, ColorLetraRCupoOcupada = 0;
    int ColorRFacturada = 0, ColorLetraRFacturada = 0;
    int ColorHBloqueada = 0, ColorLetraHBloqueada = 0;
    bool ModoFacturacionPorDias = false;
    bool HabitacionesListas = false;
    bool CambiarTitularReserva = false;
    bool HabitacionesMovibles = true;
    bool PermitirOverbooking = false;
    std::int16_t CambioSabanas = 0;
    bool NoCambioSabanasSalida = false;
    bool UsarPermisos = false;
    bool IvaIncluidoDefecto = true;
    // INE.
    std::string INECodHabitacionDoble, INECodApsEstudio, INECodAps24, INECodAps46;
    // Varios.
    std::string SerieFacturacionDef = "S1";
    int NDecimales = 2;
    bool IncluirNotasenGobernanta = false, AvisoFormaPago = false;
    bool AdmiteSplSupletorio = true, AdmiteSplUsoInd = true, AdmiteSplCuna = true,
         AdmiteSplMascota = true, AdmiteSpl3H = true, AdmiteSpl4H = true, AdmiteSplNino = true;
    // TarifasAV.
    bool AplicarDtosTarifa = true;
    // CONF_EMAIL: reservation mail.
    std::string NombreRemitente, DireccionRemitente, NombreSMTP;
    int PuertoSMTP = 0;
    std::string UsuarioSMTP, PasswordSMTP, SMTPContentType;
    bool UsarTLS = false;
    bool UsarAutenticacion = true;
    std::string AsuntoEmail;
    std::string PlantillaEmailReservas;
    // CONF_EMAIL: invoice mail.
    std::string NombreRemitenteFacturas, DireccionRemitenteFacturas, NombreSMTPFacturas;
    int PuertoSMTPFacturas = 0;
    std::string UsuarioSMTPFacturas, PasswordSMTPFacturas, SMTPContentTypeFacturas;
    bool UsarTLSFacturas = false;
    bool UsarAutenticacionFacturas = true;
    std::string AsuntoEmailFacturas;
    std::string PlantillaEmailFacturas;
    // CONF_EMAIL: PDF signature.
    bool FirmarPDF = false;
    std::string FicheroFirmaPDF, ClaveFirmaPDF, FirmantePDF, NombreFuenteFirmaPDF;
    int ColorFuenteFirmaPDF = 0;
    int SizeFuenteFirmaPDF = 8;
    bool FuenteNegritaFirmaPDF = false, FuenteCursivaFirmaPDF = false,
         FuenteSubrayadaFirmaPDF = false, FuenteTachadaFirmaPDF = false;
    std::string LogoFirmaPDF;
    std::string PosicionLogoFirmaPDF = "T";
    int PosicionXFirmaPDF = 0, PosicionYFirmaPDF = 0;
    // GUARDIACIVIL.
    std::string DestinoParteViaje = "GC";
    std::string Codigo, Nombre;
    std::string Secuencia = "1";
    int NParteInicial = 1, LibroRegistroIni = 1, LibroRegistroSig = 1, NumParteSig = 1;
    std::string ConservarUltImpreso = "P";
    std::string Ruta = "C:\\";
    // ChannelManager.
    int ChannelManager = 0;
    std::int16_t IntervaloConsultaChannel = 30;
    int ColorCeldaChannel = 0, ColorLetraChannel = 0;

    // System storage.
    bool ActiveIBEvents = false;
    bool GESVIEnabled = false, GESVIModoEventos = false;
    std::string GESVIIP_Lector = "127.0.0.1";
    int GESVIPuerto_Lector = 5254;

    // Second ini object.
    std::string rutaEXPORTDBF;
    std::string formato, formatoS2;
    std::string CartaBienvenida, ListadoGobernanta, DatosReserva, DatosReservaProvisional;
    std::string EOH1_P2, EOH1_P3, EOH1_P4, EOH2_P2, EOH2_P3, EOH2_P4, EOAP_P2, EOAP_P3, EOAP_P4,
        EOHM;
    std::string ParteViajeA5, ParteViajeFax;
    bool PintaNombres = true;
    std::int16_t AlturaCeldaPlanning = 15;
    bool DistinguirPlantas = true;
    int ColorLineaDivisoria = 0;
    int GrosorLineaDivisoria = 5;
    bool PlanningDiasNegrita = false;
    std::string EFacturasPath, EmailEFactura, RutaImagenes;
    int ConceptoCobro = 0;
    std::string UltimoUsuario;

    // The ini object itself: IDBOX.
    bool IDBOXEnabled = false, IDBOXContinuousReadMode = false;
    std::string IDBOXPuerto_Lector;

  private:
    class Lector;
    void LeerPrimeraParte();
    void LeerDeDBStorage(Lector& lector);
    void LeerDeAPPStorage(Lector& lector);
    void LeerDeIniSecundario(Lector& lector);
    void CrearCarpetas();
    void QuitarAsteriscos(std::vector<std::string>& lineas) const;

    TIniFile ini_;
    CarpetasProducto carpetas_;
    Logger& log_;
    ConfigStorage* dbStorage_ = nullptr;
    ConfigStorage* appStorage_ = nullptr;
    TIniFile* iniSecundario_ = nullptr;
    std::vector<Festivo> festivos_;
    std::vector<std::string> basesDatos_;
};

}  // namespace vivi
