/*
 * Binds a DatosCliente to a CLIENTE statement's named parameters, turning absent dates and codes
 * into NULL. It also builds the row check that finds a customer after a commit whose answer was
 * lost.
 */
#include "webres/records/columnas_cliente.h"

#include <utility>

namespace vivi::webres {
namespace {

// A date of 0 or less means no date, so the column gets NULL instead of the zero date.
void FechaONull(db::Query& q, std::string_view nombre, TDateTime fecha) {
    if (fecha > 0) {
        q.SetDate(nombre, fecha);
    } else {
        q.SetNull(nombre);
    }
}

// A code of 0 or below is stored as NULL; an empty integer field reads as 0.
void CodigoONull(db::Query& q, std::string_view nombre, int codigo) {
    if (codigo > 0) {
        q.SetInteger(nombre, codigo);
    } else {
        q.SetNull(nombre);
    }
}

}  // namespace

void AsignarColumnasCliente(db::Query& q, const DatosCliente& c) {
    q.SetString("TIPODOCUMENTO", c.tipo_documento);
    q.SetString("DNI", c.dni);
    FechaONull(q, "FECHAEXPED", c.fecha_expedicion);
    q.SetString("NOMBRE", c.nombre);
    q.SetString("APELLIDO1", c.apellido1);
    q.SetString("APELLIDO2", c.apellido2);
    q.SetString("SEXO", c.sexo);
    FechaONull(q, "FECHANAC", c.fecha_nacimiento);
    CodigoONull(q, "PAIS_NACIMIENTO", c.pais_nacimiento);
    q.SetString("DIRECCION", c.direccion);
    q.SetString("POBLACION", c.poblacion);
    CodigoONull(q, "PROVINCIA_", c.provincia);
    CodigoONull(q, "AUTONOMIA_", c.autonomia);
    CodigoONull(q, "PAIS_", c.pais);
    q.SetString("TLFFIJO", c.tlf_fijo);
    q.SetString("TLFMOVIL", c.tlf_movil);
    q.SetString("CODPOSTAL", c.cod_postal);
    q.SetString("EMAIL", c.email);
    q.SetString("TTARJETA", c.t_tarjeta);
    q.SetString("NTARJETA", c.n_tarjeta);
    FechaONull(q, "CADUCIDADTJ", c.caducidad_tarjeta);
}

db::CommitCheck ComprobacionCliente(int codigo, const std::optional<std::string>& passweb) {
    std::string select = "SELECT CLIENTE_ FROM CLIENTE WHERE CLIENTE_ = :CLIENTE_";
    // The password condition is added only when a password is given, so without one any customer
    // with that code matches.
    if (passweb) select += " AND PASSWEB = :PASSWEB";
    return db::RowCheck("el cliente " + std::to_string(codigo), std::move(select),
                        [codigo, passweb](db::Query& q) {
                            q.SetInteger("CLIENTE_", codigo);
                            if (passweb) q.SetString("PASSWEB", *passweb);
                        });
}

}  // namespace vivi::webres
