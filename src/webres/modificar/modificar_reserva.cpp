#include "webres/modificar/modificar_reserva.h"

#include <cmath>
#include <mutex>

#include "catalog/forms/formatos.h"
#include "channel/push/actualizar_channel.h"
#include "core/db/error.h"
#include "core/db/query.h"
#include "core/service/cola_envios.h"
#include "core/service/llamada.h"
#include "webres/guardar/guardar_detalles.h"
#include "webres/records/cabecera_reserva.h"
#include "webres/records/localizador.h"

namespace vivi::webres {
namespace {

// The booking engine's records carry amounts with ",".
constexpr catalog::FormatoNumeros kFormatoMotor{','};
// Answers are written with the call's own separator.
constexpr catalog::FormatoNumeros kFormato{};

// The stay is cleared with the details: the detail saver sets it again from the new
// details, so a shortened stay does not keep its old span.
constexpr std::string_view kModificarProvisional[] = {
    "UPDATE RESERVA_PROVISIONAL SET TITULAR=:TITULAR, TELEFONO=:TELEFONO, DEPOSITO=:DEPOSITO, ",
    "FECHAIN=NULL, FECHAOUT=NULL, NDIAS=NULL WHERE RESERVAPROV_=:NUMERO",
};
constexpr std::string_view kModificarFirme[] = {
    "UPDATE RESERVA_VESTORA SET NOMBRECLIENTE=:TITULAR, TELEFONO=:TELEFONO, DEPOSITO=:DEPOSITO, ",
    "FECHAIN=NULL, FECHAOUT=NULL, NDIAS=NULL WHERE RESERVA_=:NUMERO",
};
constexpr std::string_view kBorrarDetallesProvisional =
    "DELETE FROM DETALLERESERVA_PROVISIONAL WHERE RESERVAPROV_=:NUMERO";
constexpr std::string_view kBorrarDetallesFirme =
    "DELETE FROM DETALLERESERVA_VESTORA WHERE RESERVA_=:NUMERO";

constexpr std::string_view kAnularProvisional[] = {
    "UPDATE RESERVA_PROVISIONAL",
    "SET ANULADA=:ANULADA, FECHA_ANULACION=:FECHA_ANULACION, GASTO_ANULACION=:GASTO_ANULACION",
    "WHERE RESERVAPROV_=:NUMERO",
};
constexpr std::string_view kAnularFirme[] = {
    "UPDATE RESERVA_VESTORA",
    "SET ANULADA=:ANULADA, FECHA_ANULACION=:FECHA_ANULACION, GASTO_ANULACION=:GASTO_ANULACION",
    "WHERE RESERVA_=:NUMERO",
};

// Header and old details; false when the number names no reservation of the kind.
bool ReescribirCabecera(db::Transaction& tx, int numero, bool provisional,
                        const CabeceraReserva& cab) {
    db::Query q(tx);
    for (std::string_view l : provisional ? kModificarProvisional : kModificarFirme) q.Add(l);
    q.SetString("TITULAR", cab.titular);
    q.SetString("TELEFONO", cab.telefono);
    q.SetFloat("DEPOSITO", cab.deposito);
    q.SetInteger("NUMERO", numero);
    if (q.Execute() == 0) return false;

    db::Query borrar(tx);
    borrar.Add(provisional ? kBorrarDetallesProvisional : kBorrarDetallesFirme);
    borrar.SetInteger("NUMERO", numero);
    borrar.Execute();
    return true;
}

// Everything is written in the call's transaction and committed only when whole, the
// reservation's push to the channel manager journalled just before: the moved stay takes
// nights the channels may still be selling.
bool Modificar(Llamada& l, int numero, const std::string& tipo, const CabeceraReserva& cab,
               const std::string& detalles, ColaEnvios::Retenido& envio) {
    db::Transaction& tx = l.Tx();
    if (!ReescribirCabecera(tx, numero, EsProvisional(tipo), cab)) return false;
    // The old details are gone and the new ones count against one another, so the
    // reservation's own rows are not added back.
    DestinoDetalles destino{numero,
                            tipo,
                            /*reescribiendo=*/false,
                            /*asignar=*/false,
                            kFormatoMotor,
                            /*habitacion_o_tipo=*/true};
    if (!GuardarDetallesReserva(tx, l.Ini(), l.Log(), destino, detalles)) return false;
    envio = channel::AnotarEnvio(l.Servicios(), numero, EsProvisional(tipo));
    l.Commit();
    return true;
}

}  // namespace

std::string ModificarReserva(http::CallContext& ctx, int CodReserva, const std::string& localizador,
                             const std::string& TipoRes, const std::string& CabeceraReserva,
                             const std::string& DetallesReserva) {
    if (CabeceraReserva.empty()) return localizador;
    const webres::CabeceraReserva cab = LeerCabeceraModificacion(CabeceraReserva, kFormatoMotor);

    Llamada& l = LlamadaDe(ctx);
    ComprobarDetallesReserva(l.Ini(), DetallesReserva, kFormatoMotor);
    // Let go on the way out, after the commit or the rollback.
    ColaEnvios::Retenido envio;
    std::lock_guard cerrojo(l.CerrojoReservas());
    try {
        if (Modificar(l, CodReserva, TipoRes, cab, DetallesReserva, envio)) return localizador;
    } catch (const db::DbError&) {
    } catch (const EnvioNoAnotado&) {
        // Its push could not be journalled: refused as a database fault is.
    } catch (...) {
        // A malformed detail: what was written goes too, before another call may count.
        l.Rollback();
        throw;
    }
    l.Rollback();
    return std::string(kErrorModificarReserva);
}

double GastoAnulacion(int PlazoAnulacion, double ImporteAnulacion, TDateTime FechaEntrada,
                      TDateTime hoy) {
    if (ImporteAnulacion == 0) return 0;
    if (PlazoAnulacion <= 0) return ImporteAnulacion;
    const double dias = std::trunc(FechaEntrada - hoy);
    return dias < PlazoAnulacion ? ImporteAnulacion : 0;
}

std::string AnularReserva(http::CallContext& ctx, const std::string& TipoReserva, int CodReserva,
                          int PlazoAnulacion, double ImporteAnulacion,
                          http::DateTimeArg FechaEntrada, http::DateTimeArg /*FechaSalida*/) {
    const TDateTime hoy = Today();
    const double gasto = GastoAnulacion(PlazoAnulacion, ImporteAnulacion, FechaEntrada.value, hoy);

    Llamada& l = LlamadaDe(ctx);
    try {
        db::Query q(l.Tx());
        for (std::string_view s : EsProvisional(TipoReserva) ? kAnularProvisional : kAnularFirme)
            q.Add(s);
        q.SetString("ANULADA", "S");
        q.SetDate("FECHA_ANULACION", hoy);
        q.SetFloat("GASTO_ANULACION", gasto);
        q.SetInteger("NUMERO", CodReserva);
        if (q.Execute() == 0) return std::string(kErrorAnularReserva);
        l.Commit();
    } catch (const db::DbError&) {
        l.Rollback();
        return std::string(kErrorAnularReserva);
    }
    return "RESERVA ANULADA--" + catalog::FormatoImporteRegistro(gasto, kFormato);
}

}  // namespace vivi::webres
