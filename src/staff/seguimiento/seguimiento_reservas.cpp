#include "staff/seguimiento/seguimiento_reservas.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "catalog/forms/formatos.h"
#include "core/db/commit_check.h"
#include "core/db/query.h"
#include "core/service/llamada.h"
#include "core/service/sesiones.h"
#include "core/time/datetime.h"
#include "staff/seguimiento/forma_pago_web.h"
#include "staff/seguimiento/localizador_web.h"

namespace vivi::staff {
namespace {

constexpr std::string_view kSaltoLinea = "\r\n";

// Remarks are appended; a NULL remark counts as empty. The addition is cast so that its
// length does not depend on how the engine describes a concatenated parameter.
constexpr std::string_view kAnadirDeposito =
    "UPDATE RESERVA_VESTORA SET DEPOSITO = COALESCE(DEPOSITO, 0) + :IMPORTE "
    "WHERE RESERVA_ = :RESERVA_";
constexpr std::string_view kAnadirDepositoYObservaciones =
    "UPDATE RESERVA_VESTORA SET DEPOSITO = COALESCE(DEPOSITO, 0) + :IMPORTE, "
    "OBSERVACIONES = COALESCE(OBSERVACIONES, '') || CAST(:ANADIDO AS VARCHAR(4000)) "
    "WHERE RESERVA_ = :RESERVA_";
constexpr std::string_view kInsertDeposito =
    "INSERT INTO DEPOSITO (FECHA, FORMAPAGO_, IMPORTE, CTACON, RESERVA_) "
    "VALUES (:FECHA, :FORMAPAGO_, :IMPORTE, :CTACON, :RESERVA_)";
constexpr std::string_view kBuscarDeposito =
    "SELECT RESERVA_ FROM DEPOSITO WHERE RESERVA_ = :RESERVA_ AND FECHA = :FECHA AND "
    "FORMAPAGO_ = :FORMAPAGO_ AND IMPORTE = :IMPORTE";
constexpr std::string_view kAnadirObservaciones =
    "UPDATE RESERVA_VESTORA "
    "SET OBSERVACIONES = COALESCE(OBSERVACIONES, '') || CAST(:ANADIDO AS VARCHAR(4000)) "
    "WHERE RESERVA_ = :RESERVA_";
constexpr std::string_view kAnular =
    "UPDATE RESERVA_VESTORA SET ANULADA = 'S', FECHA_ANULACION = :FECHA, "
    "MOTIVO_ANULACION = :MOTIVO WHERE RESERVA_ = :RESERVA_";

// A deleted reservation takes its rooms, day prices and deposits with it: its number is
// free again, and a later reservation that draws it must not inherit them.
constexpr std::string_view kEliminar[] = {
    "DELETE FROM PD_DETALLE_RES WHERE RESERVA_ = :RESERVA_",
    "DELETE FROM DEPOSITO WHERE RESERVA_ = :RESERVA_",
    "DELETE FROM DETALLERESERVA_VESTORA WHERE RESERVA_ = :RESERVA_",
    "DELETE FROM RESERVA_VESTORA WHERE RESERVA_ = :RESERVA_",
};

constexpr std::string_view kErrorDeposito = "Error al guardar el depósito de la reserva ";
constexpr std::string_view kErrorObservaciones =
    "Error al guardar las observaciones de la reserva ";
constexpr std::string_view kErrorEliminar = "Error al eliminar la reserva web ";
constexpr std::string_view kErrorAnular = "Error al anular la reserva web ";

// What an operation did: its success line and, for one that adds a row, how to find that
// row when the commit's answer is lost (see Llamada::Commit).
struct Hecho {
    Hecho(std::string l) : linea(std::move(l)) {}  // NOLINT: a line alone converts
    Hecho(std::string l, db::CommitCheck c) : linea(std::move(l)), comprobacion(std::move(c)) {}
    std::string linea;
    std::optional<db::CommitCheck> comprobacion;
};

// The frame of every follow-up: the reservation is found by its locator, the operation
// writes in the call's transaction, and only a whole operation is committed and logged.
// Any failure is logged with the number as sent and answered with 0, rolled back.
// The operation gets the matched RESERVA_ and gives what it did.
using Operacion = std::function<Hecho(Llamada&, int reserva, const LocalizadorWeb&)>;

int Seguimiento(http::CallContext& ctx, const std::string& localizador,
                std::string_view texto_error, const Operacion& operacion) {
    Llamada& l = LlamadaDe(ctx);
    try {
        // The staff app's sessions hold no web connection and may not follow web
        // reservations up.
        if (l.Sesion().user() == kUsuarioAppPersonal) {
            throw std::runtime_error("La sesión no tiene conexión a la base de datos");
        }
        const LocalizadorWeb loc = LeerLocalizadorWeb(localizador);
        const int reserva = ReservaFirmeDe(l.Tx(), loc);
        const Hecho hecho = operacion(l, reserva, loc);
        if (hecho.comprobacion) {
            l.Commit(*hecho.comprobacion);
        } else {
            l.Commit();
        }
        l.Log().EscribirLog(kInfo, hecho.linea);
        return loc.numero;
    } catch (const std::exception& e) {
        l.Log().EscribirLog(
            kError, std::string(texto_error) + CifrasLocalizador(localizador) + ": " + e.what());
    } catch (...) {
        l.Log().EscribirLog(kError, std::string(texto_error) + CifrasLocalizador(localizador) +
                                        ": Error desconocido");
    }
    l.Rollback();
    return 0;
}

void AnadirTexto(db::Transaction& tx, int reserva, const std::string& observaciones) {
    db::Query q(tx);
    q.Add(kAnadirObservaciones);
    q.SetString("ANADIDO", std::string(kSaltoLinea) + observaciones)
        .SetInteger("RESERVA_", reserva);
    q.Execute();
}

}  // namespace

int AnadirDepositoReservaWeb(http::CallContext& ctx, const std::string& Localizador, double Importe,
                             const std::string& Observaciones, bool AnadirObs) {
    // A missing "PAGO WEB" is created with a drawn code, held until the commit.
    std::unique_lock<std::mutex> cerrojo(LlamadaDe(ctx).CerrojoReservas());
    return Seguimiento(
        ctx, Localizador, kErrorDeposito,
        [&](Llamada& l, int reserva, const LocalizadorWeb& loc) -> Hecho {
            db::Transaction& tx = l.Tx();
            const FormaPagoWeb forma = ObtenerFormaPagoWeb(tx);
            const TDateTime fecha = Now();

            db::Query deposito(tx);
            deposito.Add(kInsertDeposito);
            deposito.SetDateTime("FECHA", fecha)
                .SetInteger("FORMAPAGO_", forma.codigo)
                .SetFloat("IMPORTE", Importe)
                .SetString("CTACON", forma.cuenta)
                .SetInteger("RESERVA_", reserva);
            deposito.Execute();

            db::Query cabecera(tx);
            cabecera.Add(AnadirObs ? kAnadirDepositoYObservaciones : kAnadirDeposito);
            cabecera.SetFloat("IMPORTE", Importe).SetInteger("RESERVA_", reserva);
            if (AnadirObs) cabecera.SetString("ANADIDO", std::string(kSaltoLinea) + Observaciones);
            cabecera.Execute();

            std::string linea = "Añadido depósito de " +
                                catalog::FormatoImporteJSON(Importe, catalog::FormatoNumeros{'.'}) +
                                " € a la reserva Nº " + loc.cifras;
            std::replace(linea.begin(), linea.end(), ',', '.');
            // The row is found by all it holds: its instant tells it from an earlier one.
            const int codigo = forma.codigo;
            const double importe = Importe;
            return {linea, db::RowCheck("el depósito de la reserva Nº " + loc.cifras,
                                        std::string(kBuscarDeposito),
                                        [reserva, fecha, codigo, importe](db::Query& q) {
                                            q.SetInteger("RESERVA_", reserva)
                                                .SetDateTime("FECHA", fecha)
                                                .SetInteger("FORMAPAGO_", codigo)
                                                .SetFloat("IMPORTE", importe);
                                        })};
        });
}

int AnadirObservacionesReservaWeb(http::CallContext& ctx, const std::string& Localizador,
                                  const std::string& Observaciones) {
    return Seguimiento(ctx, Localizador, kErrorObservaciones,
                       [&](Llamada& l, int reserva, const LocalizadorWeb& loc) {
                           AnadirTexto(l.Tx(), reserva, Observaciones);
                           return "Añadidas observaciones a la reserva Nº " + loc.cifras +
                                  " correctamente.";
                       });
}

int EliminarReservaWeb(http::CallContext& ctx, const std::string& Localizador) {
    return Seguimiento(ctx, Localizador, kErrorEliminar,
                       [](Llamada& l, int reserva, const LocalizadorWeb& loc) {
                           for (std::string_view sql : kEliminar) {
                               db::Query q(l.Tx());
                               q.Add(sql);
                               q.SetInteger("RESERVA_", reserva);
                               q.Execute();
                           }
                           return "Eliminada la reserva " + loc.cifras + " correctamente.";
                       });
}

int AnularReservaWeb(http::CallContext& ctx, const std::string& Localizador,
                     const std::string& motivo) {
    return Seguimiento(ctx, Localizador, kErrorAnular,
                       [&](Llamada& l, int reserva, const LocalizadorWeb& loc) {
                           db::Query q(l.Tx());
                           q.Add(kAnular);
                           q.SetDateTime("FECHA", Now())
                               .SetString("MOTIVO", motivo)
                               .SetInteger("RESERVA_", reserva);
                           q.Execute();
                           return "Reserva " + loc.cifras + " anulada correctamente";
                       });
}

int GetPrimerCodigoLibreFormaPago(http::CallContext& ctx) {
    Llamada& l = LlamadaDe(ctx);
    if (l.Sesion().user() == kUsuarioAppPersonal) {
        throw std::runtime_error("La sesión no tiene conexión a la base de datos");
    }
    return PrimerCodigoLibreFormaPago(l.Tx());
}

}  // namespace vivi::staff
