#include "webres/guardar/cliente_reserva.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/query.h"
#include "webres/guardar/primer_codigo_libre.h"

namespace vivi::webres {
namespace {

constexpr std::string_view kClientePorDni =
    "SELECT CLIENTE_ FROM CLIENTE WHERE UPPER(DNI)=UPPER(:DNI)";

constexpr std::string_view kInsertarCliente[] = {
    "INSERT INTO CLIENTE (CLIENTE_, DNI, TIPODOCUMENTO, FECHAEXPED, NOMBRE, APELLIDO1, "
    "APELLIDO2, FECHANAC, PAIS_NACIMIENTO, DIRECCION, POBLACION, PROVINCIA_, AUTONOMIA_, "
    "PAIS_, ",
    "TLFFIJO, TLFMOVIL, CODPOSTAL, EMAIL, TTARJETA, NTARJETA, CADUCIDADTJ, SEXO) VALUES ",
    "(:CLIENTE_, :DNI, :TIPODOCUMENTO, :FECHAEXPED, :NOMBRE, :APELLIDO1, :APELLIDO2, "
    ":FECHANAC, :PAIS_NACIMIENTO, :DIRECCION, :POBLACION, :PROVINCIA_, :AUTONOMIA_, :PAIS_, ",
    ":TLFFIJO, :TLFMOVIL, :CODPOSTAL, :EMAIL, :TTARJETA, :NTARJETA, :CADUCIDADTJ, :SEXO)",
};

std::string Codigo6(int codigo) {
    char texto[16];
    std::snprintf(texto, sizeof texto, "%06d", codigo);
    return texto;
}

std::optional<int> ClientePorDni(db::Transaction& tx, const std::string& dni) {
    db::Query q(tx);
    q.Add(kClientePorDni);
    q.SetString("DNI", dni);
    q.Open();
    std::optional<int> codigo;
    if (!q.Eof()) codigo = q.get<int>("CLIENTE_");
    q.Close();
    return codigo;
}

// No date and no code are stored as NULL, not as 30/12/1899 or 0.
void SetFechaONull(db::Query& q, std::string_view nombre, TDateTime fecha) {
    if (fecha > 0) {
        q.SetDate(nombre, fecha);
    } else {
        q.SetNull(nombre);
    }
}
void SetCodigoONull(db::Query& q, std::string_view nombre, int codigo) {
    if (codigo > 0) {
        q.SetInteger(nombre, codigo);
    } else {
        q.SetNull(nombre);
    }
}

void InsertarCliente(db::Transaction& tx, int codigo, const DatosCliente& c) {
    db::Query q(tx);
    for (std::string_view l : kInsertarCliente) q.Add(l);
    q.SetInteger("CLIENTE_", codigo);
    q.SetString("DNI", c.dni);
    q.SetString("TIPODOCUMENTO", c.tipo_documento);
    SetFechaONull(q, "FECHAEXPED", c.fecha_expedicion);
    q.SetString("NOMBRE", c.nombre);
    q.SetString("APELLIDO1", c.apellido1);
    q.SetString("APELLIDO2", c.apellido2);
    SetFechaONull(q, "FECHANAC", c.fecha_nacimiento);
    SetCodigoONull(q, "PAIS_NACIMIENTO", c.pais_nacimiento);
    q.SetString("DIRECCION", c.direccion);
    q.SetString("POBLACION", c.poblacion);
    SetCodigoONull(q, "PROVINCIA_", c.provincia);
    SetCodigoONull(q, "AUTONOMIA_", c.autonomia);
    SetCodigoONull(q, "PAIS_", c.pais);
    q.SetString("TLFFIJO", c.tlf_fijo);
    q.SetString("TLFMOVIL", c.tlf_movil);
    q.SetString("CODPOSTAL", c.cod_postal);
    q.SetString("EMAIL", c.email);
    q.SetString("TTARJETA", c.t_tarjeta);
    q.SetString("NTARJETA", c.n_tarjeta);
    SetFechaONull(q, "CADUCIDADTJ", c.caducidad_tarjeta);
    q.SetString("SEXO", c.sexo);
    q.Execute();
}

}  // namespace

int ClienteDeReserva(db::Transaction& tx, Logger& log, const DatosCliente& cliente) {
    if (!cliente.dni.empty()) {
        if (std::optional<int> existente = ClientePorDni(tx, cliente.dni)) {
            log.EscribirLog(kInfo, "Cliente existente " + Codigo6(*existente));
            return *existente;
        }
    }
    const int codigo = GetPrimerCodigoLibreCliente(tx);
    InsertarCliente(tx, codigo, cliente);
    log.EscribirLog(kInfo, "Nuevo cliente " + Codigo6(codigo));
    return codigo;
}

}  // namespace vivi::webres
