#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/values.h"
#include "core/time/datetime.h"

namespace vivi::staff {

// The staff app's reservation record, DatosReserva: one JSON object with the header, its
// rooms (HABITACIONES), deposits (DEPOSITOS) and each room's prices by day (PRECIOS_DIA).
// HabitacionesReserva, the argument of the room check, has the same shape.
//
// Every value is read in its text form (a JSON string and a JSON number serve alike, null
// is the empty text). Integers are whole decimal texts; amounts take "," or "." as their
// decimal separator, since the app writes with "." what it reads from this service while
// the service's own texts use ","; dates are "yyyy-mm-dd" cut by position (what follows
// the 10th character is not read). A missing key, a value that does not read, or a list
// that is not an array of objects throws (ErrorMobile or catalog::ErrorConversion), with
// a text fit for the caller's failure line.

// Readers of one key of an object.
std::string TextoReserva(const http::Json& objeto, std::string_view clave);
int EnteroReserva(const http::Json& objeto, std::string_view clave);
double ImporteReserva(const http::Json& objeto, std::string_view clave);
TDateTime FechaReserva(const http::Json& objeto, std::string_view clave);
// The elements of an array of objects; an absent optional key gives none.
std::vector<const http::Json*> ListaReserva(const http::Json& objeto, std::string_view clave,
                                            bool opcional);

// The header's stay: FECHAIN and FECHAOUT.
struct EstanciaReserva {
    TDateTime FECHAIN = 0;
    TDateTime FECHAOUT = 0;
};
EstanciaReserva LeerEstanciaReserva(const http::Json& datos);

// Who holds the reservation, as the app sent it. CLIENTE_ is the text as sent: "0" (the
// text or the number) means no customer, and only then TITULAR, TLFTITULAR and
// EMAILTITULAR are read.
struct TitularEnviado {
    std::string CLIENTE_;
    std::string TITULAR, TLFTITULAR, EMAILTITULAR;
    bool SinCliente() const { return CLIENTE_ == "0"; }
};
TitularEnviado LeerTitularEnviado(const http::Json& datos);

// The rest of the header, as its columns store it.
struct CabeceraReservaMobile {
    EstanciaReserva estancia;
    int AGENCIA_ = 0;
    bool confirmada = false;  // CONFIRMADA exactly "S"
    double DTO_ESTANCIA = 0;
    double DTO_SUPLEMENTOS = 0;
    std::string OBSERVACIONES;
    double DEPOSITO = 0;
};
CabeceraReservaMobile LeerCabeceraReserva(const http::Json& datos);

struct DepositoReservaMobile {
    TDateTime FECHA = 0;
    std::string FORMAPAGO_;  // stored through a look-up: a code of no payment method is NULL
    double IMPORTE = 0;
};
// DEPOSITOS, when the key is present.
std::vector<DepositoReservaMobile> LeerDepositosReserva(const http::Json& datos);

struct PrecioDiaReserva {
    TDateTime DIA = 0;
    double PRECIO = 0;
};

struct HabitacionReservaMobile {
    std::string HABITACION_;
    std::string REGIMEN_;
    TDateTime FECHA_ENTRADA = 0;
    TDateTime FECHA_SALIDA = 0;
    std::string SUPLETORIO, USOINDIVIDUAL, CUNA, MASCOTA, TERCERHUESPED, CUARTOHUESPED, NINO;
    int COMENSALES = 0, CANT_SUP_NINO = 0, NUMNINOS = 0, NUMADULTOS = 0;
    double PRECIO = 0;  // 0: priced by day (PRECIOS_DIA)
    double PR_SUPLETORIO = 0, PR_USOIND = 0, PR_CUNA = 0, PR_MASCOTA = 0, PR_3H = 0, PR_4H = 0,
           PR_NINO = 0;
    std::vector<PrecioDiaReserva> PRECIOS_DIA;  // absent: none
    int NDIAS() const { return DateOf(FECHA_SALIDA) - DateOf(FECHA_ENTRADA); }
};
HabitacionReservaMobile LeerHabitacionReserva(const http::Json& habitacion);

// The room objects of HABITACIONES (required), unread.
std::vector<const http::Json*> HabitacionesDe(const http::Json& datos);

// The whole record, read in one go.
struct DatosReserva {
    TitularEnviado titular;
    CabeceraReservaMobile cabecera;
    std::vector<DepositoReservaMobile> depositos;
    std::vector<HabitacionReservaMobile> habitaciones;
    // 'S' when every room's stay is the header's, else 'N'.
    bool PropagarCambios() const;
};
DatosReserva LeerDatosReserva(const http::Json& datos);

// HabitacionesReserva, the room check's reduced record: RESERVA_ and the room objects,
// of which only each one's stay is read, when it is tested.
struct HabitacionesReserva {
    int RESERVA_ = 0;
    std::vector<const http::Json*> habitaciones;
};
HabitacionesReserva LeerHabitacionesReserva(const http::Json& datos);

struct EstanciaHabitacion {
    TDateTime FECHA_ENTRADA = 0;
    TDateTime FECHA_SALIDA = 0;
};
EstanciaHabitacion LeerEstanciaHabitacion(const http::Json& habitacion);

}  // namespace vivi::staff
