/*
 * Helpers that write a new reservation from a DatosReserva through one LlamadaMobile: the origin
 * code, the holder's name and contacts, the header with its locator, the deposits, the rooms with
 * their day prices, and the channel notice. Each writer takes the reservation number from its
 * caller, and none of them commits. The header helper returns the locator that it built from
 * today's date and the number.
 */
#include "staff/reservas/escritura_reserva.h"

#include <optional>
#include <string_view>

#include "catalog/forms/lectura.h"
#include "channel/push/actualizar_channel.h"
#include "core/db/error.h"
#include "core/records/codigo_libre.h"
#include "core/service/llamada.h"
#include "staff/codigos/primer_codigo_libre_mobile.h"
#include "webres/records/localizador.h"

namespace vivi::staff {
namespace {

constexpr std::string_view kSelectProcedencia =
    "SELECT PROCEDENCIA_ FROM PROCEDENCIA WHERE DESCRIPCION = :DESCRIPCION";
constexpr std::string_view kInsertProcedencia =
    "INSERT INTO PROCEDENCIA (PROCEDENCIA_, DESCRIPCION, OBSERVACIONES) "
    "VALUES (:PROCEDENCIA_, :DESCRIPCION, NULL)";
constexpr std::string_view kSelectCliente =
    "SELECT NOMBRE, APELLIDO1, APELLIDO2, TLFFIJO, TLFMOVIL, EMAIL FROM CLIENTE "
    "WHERE CLIENTE_ = :CLIENTE_";
constexpr std::string_view kInsertCabecera =
    "INSERT INTO RESERVA_VESTORA (RESERVA_, FECHAIN, FECHAOUT, NDIAS, NOMBRECLIENTE, "
    "TELEFONO, EMAIL, FECHARESERVA, PROCEDENCIA_, DEPOSITO, CLIENTE_, AGENCIA_, LOCALIZADOR_, "
    "TIPORESERVA, CONFIRMADA, POSIBLE, FORZAR_CUPO, DTO_ESTANCIA, DTO_SUPLEMENTOS, "
    "OBSERVACIONES, PROPAGARCAMBIOS, FECHA_COBRO_DEPOSITO, FORMAPAGO_DEPOSITO, "
    "PLAZO_ANULACION, IMPORTE_ANULACION) "
    "VALUES (:RESERVA_, :FECHAIN, :FECHAOUT, :NDIAS, :NOMBRECLIENTE, :TELEFONO, :EMAIL, "
    ":FECHARESERVA, :PROCEDENCIA_, :DEPOSITO, :CLIENTE_, :AGENCIA_, :LOCALIZADOR_, 'R', "
    ":CONFIRMADA, 'N', 'N', :DTO_ESTANCIA, :DTO_SUPLEMENTOS, :OBSERVACIONES, "
    ":PROPAGARCAMBIOS, NULL, NULL, NULL, NULL)";
constexpr std::string_view kInsertDeposito =
    "INSERT INTO DEPOSITO (RESERVA_, FECHA, FORMAPAGO_, IMPORTE) "
    "VALUES (:RESERVA_, :FECHA, (SELECT FORMAPAGO_ FROM FORMAPAGO WHERE FORMAPAGO_=:FORMAPAGO_), "
    ":IMPORTE)";
constexpr std::string_view kInsertHabitacion =
    "INSERT INTO DETALLERESERVA_VESTORA (RESERVA_, HABITACION_, REGIMEN_, FECHAIN, FECHAOUT, "
    "NDIAS, FACTURADA, HAB_OCUPADA, SUPLETORIO, USOINDIVIDUAL, CUNA, MASCOTA, TERCERHUESPED, "
    "CUARTOHUESPED, NINO, COMENSALES, CANT_SUP_NINO, PRECIO, NUMNINOS, NUMADULTOS, "
    "PR_SUPLETORIO, PR_USOIND, PR_CUNA, PR_MASCOTA, PR_3H, PR_4H, PR_NINO) "
    "VALUES (:RESERVA_, :HABITACION_, :REGIMEN_, :FECHAIN, :FECHAOUT, :NDIAS, 'N', 'R', "
    ":SUPLETORIO, :USOINDIVIDUAL, :CUNA, :MASCOTA, :TERCERHUESPED, :CUARTOHUESPED, :NINO, "
    ":COMENSALES, :CANT_SUP_NINO, :PRECIO, :NUMNINOS, :NUMADULTOS, :PR_SUPLETORIO, :PR_USOIND, "
    ":PR_CUNA, :PR_MASCOTA, :PR_3H, :PR_4H, :PR_NINO)";
// UPDATE OR INSERT ... MATCHING makes a repeated day for the same room overwrite the earlier price
// instead of failing.
constexpr std::string_view kEscribirPrecioDia =
    "UPDATE OR INSERT INTO PD_DETALLE_RES (RESERVA_,HABITACION_,DIA,PRECIO) "
    "VALUES (:RESERVA,:HABITACION,:DIA,:PRECIO) "
    "MATCHING (RESERVA_,HABITACION_,DIA)";

// A NULL column reads as the empty text.
std::string Texto(const db::Query& q, std::string_view campo) {
    return q.get<std::optional<std::string>>(campo).value_or(std::string());
}

// Returns the code from the first matching row, or nullopt when no origin has the mobile
// description.
std::optional<int> BuscarProcedencia(LlamadaMobile& l) {
    db::Query& q = l.Sql(kSelectProcedencia);
    q.SetString("DESCRIPCION", kProcedenciaMobile);
    q.Open();
    std::optional<int> codigo;
    if (!q.Eof()) codigo = q.get<int>("PROCEDENCIA_");
    q.Close();
    return codigo;
}

}  // namespace

void SetCodigoONulo(db::Query& q, std::string_view nombre, int codigo) {
    // Code 0 means none and is stored as NULL: an AGENCIA_ of 0 becomes NULL, while 7 is stored as
    // 7.
    if (codigo == 0) {
        q.SetNull(nombre);
    } else {
        q.SetInteger(nombre, codigo);
    }
}

int ProcedenciaVestoraMobile(LlamadaMobile& l) {
    // The existing origin is reused. Otherwise it is inserted under a code drawn from
    // PrimerCodigoLibreProcedenciaMobile through InsertarConCodigoLibre.
    try {
        if (const auto existente = BuscarProcedencia(l)) return *existente;
        return InsertarConCodigoLibre(
            [&](int desde) { return PrimerCodigoLibreProcedenciaMobile(l.Ctx(), desde); },
            [&](int codigo) {
                l.Sql(kInsertProcedencia)
                    .SetInteger("PROCEDENCIA_", codigo)
                    .SetString("DESCRIPCION", kProcedenciaMobile)
                    .Execute();
            });
    } catch (const db::DbError& e) {
        // A database error here is logged and gives 0 instead of stopping the write.
        l.EscribirLog(kError, std::string("Error guardando procedencia de reserva: ") + e.what());
        return 0;
    }
}

int CodigoClienteReserva(const TitularEnviado& enviado) {
    // LeerEntero reads CLIENTE_ as sent; text that is not a whole number throws.
    return enviado.SinCliente() ? 0 : catalog::LeerEntero(enviado.CLIENTE_);
}

TitularReserva BuscarTitularReserva(LlamadaMobile& l, const TitularEnviado& enviado) {
    // Without a customer, the name and contacts the app sent are used as they are.
    if (enviado.SinCliente()) {
        return {enviado.TITULAR, enviado.TLFTITULAR, enviado.EMAILTITULAR};
    }
    db::Query& q = l.Sql(kSelectCliente);
    q.SetInteger("CLIENTE_", CodigoClienteReserva(enviado));
    q.Open();
    std::string nombre, apellido1, apellido2, fijo, movil, email;
    if (!q.Eof()) {
        nombre = Texto(q, "NOMBRE");
        apellido1 = Texto(q, "APELLIDO1");
        apellido2 = Texto(q, "APELLIDO2");
        fijo = Texto(q, "TLFFIJO");
        movil = Texto(q, "TLFMOVIL");
        email = Texto(q, "EMAIL");
    }
    q.Close();
    // The name parts are joined with single spaces, so a NULL surname leaves a trailing space and
    // a missing customer gives two spaces. The mobile number is preferred, and the fixed one is
    // used only when the mobile is empty.
    return {nombre + " " + apellido1 + " " + apellido2, movil.empty() ? fijo : movil, email};
}

std::string LocalizadorReservaMobile(TDateTime fecha_reserva, int numero) {
    return webres::Localizador(true, fecha_reserva, numero);
}

std::string InsertarCabeceraReserva(LlamadaMobile& l, int numero, const DatosReserva& datos,
                                    const TitularReserva& titular, int procedencia) {
    const CabeceraReservaMobile& c = datos.cabecera;
    // The same day serves both FECHARESERVA and the locator, so the two always agree.
    const TDateTime hoy = Today();
    const std::string localizador = LocalizadorReservaMobile(hoy, numero);
    db::Query& q = l.Sql(kInsertCabecera);
    // NDIAS counts whole days: FECHAIN on day 10 and FECHAOUT on day 13 give 3.
    q.SetInteger("RESERVA_", numero)
        .SetDate("FECHAIN", c.estancia.FECHAIN)
        .SetDate("FECHAOUT", c.estancia.FECHAOUT)
        .SetInteger("NDIAS", DateOf(c.estancia.FECHAOUT) - DateOf(c.estancia.FECHAIN))
        .SetString("NOMBRECLIENTE", titular.nombre)
        .SetString("TELEFONO", titular.telefono)
        .SetString("EMAIL", titular.email)
        .SetDate("FECHARESERVA", hoy)
        .SetInteger("PROCEDENCIA_", procedencia)
        .SetFloat("DEPOSITO", c.DEPOSITO)
        .SetString("LOCALIZADOR_", localizador)
        .SetString("CONFIRMADA", c.confirmada ? "S" : "N")
        .SetFloat("DTO_ESTANCIA", c.DTO_ESTANCIA)
        .SetFloat("DTO_SUPLEMENTOS", c.DTO_SUPLEMENTOS)
        .SetString("OBSERVACIONES", c.OBSERVACIONES)
        .SetString("PROPAGARCAMBIOS", datos.PropagarCambios() ? "S" : "N");
    // CLIENTE_ and AGENCIA_ go through SetCodigoONulo, so a customer of "0" or an agency of 0 is
    // stored as NULL.
    SetCodigoONulo(q, "CLIENTE_", CodigoClienteReserva(datos.titular));
    SetCodigoONulo(q, "AGENCIA_", c.AGENCIA_);
    q.Execute();
    l.EscribirLog(kInfo, "Reserva " + std::to_string(numero) + " añadida correctamente a Vestora.");
    return localizador;
}

void InsertarDepositosReserva(LlamadaMobile& l, int numero,
                              const std::vector<DepositoReservaMobile>& depositos) {
    for (const DepositoReservaMobile& d : depositos) {
        // Each deposit is its own INSERT, and an empty list writes nothing.
        l.Sql(kInsertDeposito)
            .SetInteger("RESERVA_", numero)
            .SetDate("FECHA", d.FECHA)
            .SetString("FORMAPAGO_", d.FORMAPAGO_)
            .SetFloat("IMPORTE", d.IMPORTE)
            .Execute();
    }
}

void EscribirPreciosDiaReserva(LlamadaMobile& l, int numero, const HabitacionReservaMobile& h) {
    for (const PrecioDiaReserva& p : h.PRECIOS_DIA) {
        l.Sql(kEscribirPrecioDia)
            .SetInteger("RESERVA", numero)
            .SetString("HABITACION", h.HABITACION_)
            .SetDate("DIA", p.DIA)
            .SetFloat("PRECIO", p.PRECIO)
            .Execute();
    }
}

db::Query& AsignarColumnasHabitacion(db::Query& q, int numero, const HabitacionReservaMobile& h,
                                     int ndias) {
    // The query is returned, so the caller runs Execute on it after all the columns are set.
    return q.SetInteger("RESERVA_", numero)
        .SetString("HABITACION_", h.HABITACION_)
        .SetString("REGIMEN_", h.REGIMEN_)
        .SetDate("FECHAIN", h.FECHA_ENTRADA)
        .SetDate("FECHAOUT", h.FECHA_SALIDA)
        .SetInteger("NDIAS", ndias)
        .SetString("SUPLETORIO", h.SUPLETORIO)
        .SetString("USOINDIVIDUAL", h.USOINDIVIDUAL)
        .SetString("CUNA", h.CUNA)
        .SetString("MASCOTA", h.MASCOTA)
        .SetString("TERCERHUESPED", h.TERCERHUESPED)
        .SetString("CUARTOHUESPED", h.CUARTOHUESPED)
        .SetString("NINO", h.NINO)
        .SetInteger("COMENSALES", h.COMENSALES)
        .SetInteger("CANT_SUP_NINO", h.CANT_SUP_NINO)
        .SetFloat("PRECIO", h.PRECIO)
        .SetInteger("NUMNINOS", h.NUMNINOS)
        .SetInteger("NUMADULTOS", h.NUMADULTOS)
        .SetFloat("PR_SUPLETORIO", h.PR_SUPLETORIO)
        .SetFloat("PR_USOIND", h.PR_USOIND)
        .SetFloat("PR_CUNA", h.PR_CUNA)
        .SetFloat("PR_MASCOTA", h.PR_MASCOTA)
        .SetFloat("PR_3H", h.PR_3H)
        .SetFloat("PR_4H", h.PR_4H)
        .SetFloat("PR_NINO", h.PR_NINO);
}

void InsertarHabitacionReserva(LlamadaMobile& l, int numero, const HabitacionReservaMobile& h) {
    AsignarColumnasHabitacion(l.Sql(kInsertHabitacion), numero, h, h.NDIAS()).Execute();
    // Day prices are written only for a room with PRECIO 0; a room with a price has its
    // PRECIOS_DIA ignored.
    if (h.PRECIO == 0) EscribirPreciosDiaReserva(l, numero, h);
    l.EscribirLog(kInfo, "Habitación " + h.HABITACION_ + " para la reserva " +
                             std::to_string(numero) + " añadida correctamente a Vestora.");
}

ColaEnvios::Retenido AnotarEnvioReserva(LlamadaMobile& l, int numero) {
    // The notice is recorded with the parameters of this transaction's attachment, and the
    // Retenido from channel::AnotarEnvio is handed back to the caller.
    return channel::AnotarEnvio(LlamadaDe(l.Ctx()).Servicios(),
                                l.IBTransaction().attachment().params(), numero);
}

}  // namespace vivi::staff
