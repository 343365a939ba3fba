/*
 * Builds the JSON answer with a customer's personal data. GetDatosCliente runs kDatosCliente with
 * the customer code bound, and ObjetoCliente turns each row it returns into one object of the
 * "DATOS DEL CLIENTE" array. Columns of CLIENTE are mapped to the answer's own keys. Dates pass
 * through FechaPorDefecto, so a NULL date comes out as a time of day and not as day 0.
 */
#include "billing/clientes/datos_cliente_json.h"

#include <string_view>

#include "catalog/forms/formatos.h"
#include "catalog/forms/respuesta_json.h"
#include "core/db/query.h"
#include "core/service/llamada.h"
#include "core/time/datetime.h"

namespace vivi::billing {
namespace {

constexpr std::string_view kDatosCliente[] = {"SELECT * FROM CLIENTE", "WHERE CLIENTE_=:CLIENTE_"};

// The default date-time text, with a NULL date (the value 0, below one day) written as
// the time of day alone, as the booking engine reads it: the core's formatter writes day 0
// as a date.
std::string FechaPorDefecto(TDateTime valor) {
    return valor < 1 ? TimeToStr(valor) : catalog::FormatoFechaJSON(valor);
}

// Reads the query's current row, so it must be called between Open and Eof. The keys follow the
// answer's names, not the column names: TIPODOCUMENTO becomes TIPO_DOCUMENTO and TLFFIJO becomes
// TELEFONO_FIJO. The birth date is the only date written with FormatoFechaRegistro instead of
// FechaPorDefecto.
catalog::ObjetoJSON ObjetoCliente(const db::Query& q) {
    auto texto = [&q](std::string_view columna) { return q.FieldByName(columna).AsString(); };
    auto fecha = [&q](std::string_view columna) { return q.FieldByName(columna).AsDateTime(); };
    auto codigo = [&q](std::string_view columna) { return q.FieldByName(columna).AsInteger(); };
    catalog::ObjetoJSON o(catalog::FormatoNumeros{});
    o.Texto("DNI", texto("DNI"))
        .Texto("TIPO_DOCUMENTO", texto("TIPODOCUMENTO"))
        .Texto("FECHA_EXPEDICION", FechaPorDefecto(fecha("FECHAEXPED")))
        .Texto("NOMBRE", texto("NOMBRE"))
        .Texto("APELLIDO1", texto("APELLIDO1"))
        .Texto("APELLIDO2", texto("APELLIDO2"))
        .Texto("FECHA_NACIMIENTO", catalog::FormatoFechaRegistro(fecha("FECHANAC")))
        .Texto("LUGAR_NACIMIENTO", texto("LUGAR_NACIMIENTO"))
        .Entero("PAIS_NACIMIENTO", codigo("PAIS_NACIMIENTO"))
        .Texto("DIRECCION", texto("DIRECCION"))
        .Texto("POBLACION", texto("POBLACION"))
        .Entero("PROVINCIA", codigo("PROVINCIA_"))
        .Entero("AUTONOMIA", codigo("AUTONOMIA_"))
        .Entero("PAIS", codigo("PAIS_"))
        .Texto("TELEFONO_FIJO", texto("TLFFIJO"))
        .Texto("TELEFONO_MOVIL", texto("TLFMOVIL"))
        .Texto("CODIGO_POSTAL", texto("CODPOSTAL"))
        .Texto("EMAIL", texto("EMAIL"))
        .Texto("TIPO_TARJETA", texto("TTARJETA"))
        .Texto("NUMERO_TARJETA", texto("NTARJETA"))
        .Texto("CADUCIDAD_TARJETA", FechaPorDefecto(fecha("CADUCIDADTJ")))
        .Texto("SEXO", texto("SEXO"))
        .Texto("PASS", texto("PASSWEB"));
    return o;
}

}  // namespace

std::string GetDatosCliente(http::CallContext& ctx, int CodCli) {
    db::Query q(LlamadaDe(ctx).Tx());
    for (std::string_view linea : kDatosCliente) q.Add(linea);
    q.SetInteger("CLIENTE_", CodCli);
    catalog::RespuestaJSON respuesta("DATOS DEL CLIENTE");
    // Each row found adds one object. With no customer of that code the loop never runs and the
    // array stays empty.
    for (q.Open(); !q.Eof(); q.Next()) respuesta.Agregar(ObjetoCliente(q));
    q.Close();
    return respuesta.Str();
}

}  // namespace vivi::billing
