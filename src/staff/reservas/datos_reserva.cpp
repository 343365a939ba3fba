/*
 * Turns the app's JSON reservation record into the structs of the header. Every scalar is fetched
 * by Valor, turned into text by TextoDe, and then parsed as an integer, an amount or a date, so
 * all the typed readers share one set of failure messages. Lists go through ListaReserva, which
 * checks that every element is an object before callers read it. LeerDatosReserva reads the
 * holder, the header, the deposits and the rooms in that order, and the first key that fails
 * throws, so no partial record is returned.
 */
#include "staff/reservas/datos_reserva.h"

#include "catalog/forms/lectura.h"
#include "staff/marco/error_mobile.h"
#include "webres/records/corte_campos.h"

namespace vivi::staff {
namespace {

// Only the JSON kind is checked here; `que` names the value in the message.
const http::Json& Objeto(const http::Json& valor, std::string_view que) {
    if (!valor.is_object()) {
        throw ErrorMobile("formato de reserva no válido: " + std::string(que) + " no es un objeto");
    }
    return valor;
}

const http::Json& Valor(const http::Json& objeto, std::string_view clave) {
    // The object check comes first, so a non-object fails with the format message instead of being
    // reported as a missing key.
    const http::Json& o = Objeto(objeto, "la reserva");
    const auto it = o.find(clave);
    if (it == o.end()) throw ErrorMobile("falta el campo " + std::string(clave) + " en la reserva");
    return *it;
}

// The text form of a JSON value: a string as it is, a number as its digits, the literals
// as their words, null as nothing; an array or object has none.
std::string TextoDe(const http::Json& v, std::string_view clave) {
    // A string is returned as its content; dump would add the quotes.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    if (v.is_structured()) {
        throw ErrorMobile("formato de reserva no válido: el campo " + std::string(clave) +
                          " no es un valor");
    }
    // Numbers and booleans become their dump text: 12 gives "12", 1.5 gives "1.5" and true gives
    // "true".
    return v.dump();
}

}  // namespace

std::string TextoReserva(const http::Json& objeto, std::string_view clave) {
    return TextoDe(Valor(objeto, clave), clave);
}

int EnteroReserva(const http::Json& objeto, std::string_view clave) {
    // Because the text form is parsed, a JSON 3 and a JSON "3" read alike.
    return catalog::LeerEntero(TextoReserva(objeto, clave));
}

double ImporteReserva(const http::Json& objeto, std::string_view clave) {
    const std::string texto = TextoReserva(objeto, clave);
    // The separator is chosen per value: any '.' makes '.' the decimal separator, otherwise ',' is
    // used. So "12.50" and "12,50" both read as twelve and a half.
    const bool con_punto = texto.find('.') != std::string::npos;
    return catalog::LeerImporte(texto, catalog::FormatoNumeros{con_punto ? '.' : ','});
}

TDateTime FechaReserva(const http::Json& objeto, std::string_view clave) {
    return webres::FechaDeTexto(TextoReserva(objeto, clave));
}

std::vector<const http::Json*> ListaReserva(const http::Json& objeto, std::string_view clave,
                                            bool opcional) {
    std::vector<const http::Json*> elementos;
    // Only an absent optional key gives an empty list. A present key whose value is null or is not
    // an array still throws below.
    if (opcional && !Objeto(objeto, "la reserva").contains(clave)) return elementos;
    const http::Json& lista = Valor(objeto, clave);
    if (!lista.is_array()) {
        throw ErrorMobile("formato de reserva no válido: " + std::string(clave) +
                          " no es una lista");
    }
    // The pointers point into `objeto`, so they are valid only while that JSON lives.
    for (const http::Json& e : lista)
        elementos.push_back(&Objeto(e, "un elemento de " + std::string(clave)));
    return elementos;
}

EstanciaReserva LeerEstanciaReserva(const http::Json& datos) {
    return {FechaReserva(datos, "FECHAIN"), FechaReserva(datos, "FECHAOUT")};
}

TitularEnviado LeerTitularEnviado(const http::Json& datos) {
    TitularEnviado t;
    t.CLIENTE_ = TextoReserva(datos, "CLIENTE_");
    // The holder's name and contacts are read only when CLIENTE_ is "0"; otherwise those keys may
    // be absent without an error.
    if (t.SinCliente()) {
        t.TITULAR = TextoReserva(datos, "TITULAR");
        t.TLFTITULAR = TextoReserva(datos, "TLFTITULAR");
        t.EMAILTITULAR = TextoReserva(datos, "EMAILTITULAR");
    }
    return t;
}

CabeceraReservaMobile LeerCabeceraReserva(const http::Json& datos) {
    CabeceraReservaMobile c;
    c.estancia = LeerEstanciaReserva(datos);
    c.AGENCIA_ = EnteroReserva(datos, "AGENCIA_");
    // Any other text, including "s" or an empty one, reads as not confirmed.
    c.confirmada = TextoReserva(datos, "CONFIRMADA") == "S";
    c.DTO_ESTANCIA = ImporteReserva(datos, "DTO_ESTANCIA");
    c.DTO_SUPLEMENTOS = ImporteReserva(datos, "DTO_SUPLEMENTOS");
    c.OBSERVACIONES = TextoReserva(datos, "OBSERVACIONES");
    c.DEPOSITO = ImporteReserva(datos, "DEPOSITO");
    return c;
}

std::vector<DepositoReservaMobile> LeerDepositosReserva(const http::Json& datos) {
    std::vector<DepositoReservaMobile> depositos;
    // DEPOSITOS is optional, so a record without it gives no deposits.
    for (const http::Json* d : ListaReserva(datos, "DEPOSITOS", true)) {
        depositos.push_back({FechaReserva(*d, "FECHA"), TextoReserva(*d, "FORMAPAGO_"),
                             ImporteReserva(*d, "IMPORTE")});
    }
    return depositos;
}

HabitacionReservaMobile LeerHabitacionReserva(const http::Json& h) {
    HabitacionReservaMobile r;
    r.HABITACION_ = TextoReserva(h, "HABITACION_");
    r.REGIMEN_ = TextoReserva(h, "REGIMEN_");
    r.FECHA_ENTRADA = FechaReserva(h, "FECHA_ENTRADA");
    r.FECHA_SALIDA = FechaReserva(h, "FECHA_SALIDA");
    r.SUPLETORIO = TextoReserva(h, "SUPLETORIO");
    r.USOINDIVIDUAL = TextoReserva(h, "USOINDIVIDUAL");
    r.CUNA = TextoReserva(h, "CUNA");
    r.MASCOTA = TextoReserva(h, "MASCOTA");
    r.TERCERHUESPED = TextoReserva(h, "TERCERHUESPED");
    r.CUARTOHUESPED = TextoReserva(h, "CUARTOHUESPED");
    r.NINO = TextoReserva(h, "NINO");
    r.COMENSALES = EnteroReserva(h, "COMENSALES");
    r.CANT_SUP_NINO = EnteroReserva(h, "CANT_SUP_NINO");
    r.NUMNINOS = EnteroReserva(h, "NUMNINOS");
    r.NUMADULTOS = EnteroReserva(h, "NUMADULTOS");
    r.PRECIO = ImporteReserva(h, "PRECIO");
    r.PR_SUPLETORIO = ImporteReserva(h, "PR_SUPLETORIO");
    r.PR_USOIND = ImporteReserva(h, "PR_USOIND");
    r.PR_CUNA = ImporteReserva(h, "PR_CUNA");
    r.PR_MASCOTA = ImporteReserva(h, "PR_MASCOTA");
    r.PR_3H = ImporteReserva(h, "PR_3H");
    r.PR_4H = ImporteReserva(h, "PR_4H");
    r.PR_NINO = ImporteReserva(h, "PR_NINO");
    // A room without PRECIOS_DIA gets an empty day price list.
    for (const http::Json* p : ListaReserva(h, "PRECIOS_DIA", true)) {
        r.PRECIOS_DIA.push_back({FechaReserva(*p, "DIA"), ImporteReserva(*p, "PRECIO")});
    }
    return r;
}

std::vector<const http::Json*> HabitacionesDe(const http::Json& datos) {
    return ListaReserva(datos, "HABITACIONES", false);
}

bool DatosReserva::PropagarCambios() const {
    for (const HabitacionReservaMobile& h : habitaciones) {
        // Only the dates are compared through DateOf, so the time of day never matters. An empty
        // room list gives true.
        if (DateOf(h.FECHA_ENTRADA) != DateOf(cabecera.estancia.FECHAIN) ||
            DateOf(h.FECHA_SALIDA) != DateOf(cabecera.estancia.FECHAOUT)) {
            return false;
        }
    }
    return true;
}

DatosReserva LeerDatosReserva(const http::Json& datos) {
    DatosReserva d;
    d.titular = LeerTitularEnviado(datos);
    d.cabecera = LeerCabeceraReserva(datos);
    d.depositos = LeerDepositosReserva(datos);
    for (const http::Json* h : HabitacionesDe(datos)) {
        d.habitaciones.push_back(LeerHabitacionReserva(*h));
    }
    return d;
}

HabitacionesReserva LeerHabitacionesReserva(const http::Json& datos) {
    // Only RESERVA_ and the list itself are read here. Each room's dates are read later by
    // LeerEstanciaHabitacion, so a bad date fails only when that room is reached.
    return {EnteroReserva(datos, "RESERVA_"), HabitacionesDe(datos)};
}

EstanciaHabitacion LeerEstanciaHabitacion(const http::Json& habitacion) {
    return {FechaReserva(habitacion, "FECHA_ENTRADA"), FechaReserva(habitacion, "FECHA_SALIDA")};
}

}  // namespace vivi::staff
