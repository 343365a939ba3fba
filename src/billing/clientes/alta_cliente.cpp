#include "billing/clientes/alta_cliente.h"

#include <exception>
#include <mutex>
#include <optional>
#include <string_view>

#include "webres/records/codigo_cliente.h"
#include "webres/records/columnas_cliente.h"
#include "core/db/error.h"
#include "core/db/query.h"
#include "core/log/logger.h"
#include "core/records/codigo_libre.h"
#include "core/service/llamada.h"
#include "webres/guardar/primer_codigo_libre.h"
#include "webres/records/datos_cliente.h"

namespace vivi::billing {
namespace {

constexpr std::string_view kClientesPorDni = "SELECT CLIENTE_, PASSWEB FROM CLIENTE WHERE dni=:dni";
constexpr std::string_view kAccesoWeb =
    "UPDATE CLIENTE SET EMAIL=:EMAIL, PASSWEB=:PASSWEB WHERE DNI=:DNI";
constexpr std::string_view kInsertarCliente[] = {
    "INSERT INTO CLIENTE (CLIENTE_, PASSWEB, TIPODOCUMENTO, DNI, FECHAEXPED, NOMBRE, ",
    "APELLIDO1, APELLIDO2, SEXO, FECHANAC, PAIS_NACIMIENTO, DIRECCION, POBLACION, PROVINCIA_, ",
    "AUTONOMIA_, PAIS_, TLFFIJO, TLFMOVIL, CODPOSTAL, EMAIL, TTARJETA, NTARJETA, CADUCIDADTJ) ",
    "VALUES (:CLIENTE_, :PASSWEB, :TIPODOCUMENTO, :DNI, :FECHAEXPED, :NOMBRE, :APELLIDO1, ",
    ":APELLIDO2, :SEXO, :FECHANAC, :PAIS_NACIMIENTO, :DIRECCION, :POBLACION, :PROVINCIA_, ",
    ":AUTONOMIA_, :PAIS_, :TLFFIJO, :TLFMOVIL, :CODPOSTAL, :EMAIL, :TTARJETA, :NTARJETA, ",
    ":CADUCIDADTJ)",
};
constexpr std::string_view kModificarCliente[] = {
    "UPDATE CLIENTE SET TIPODOCUMENTO=:TIPODOCUMENTO, DNI=:DNI, FECHAEXPED=:FECHAEXPED, ",
    "NOMBRE=:NOMBRE, APELLIDO1=:APELLIDO1, APELLIDO2=:APELLIDO2, SEXO=:SEXO, ",
    "FECHANAC=:FECHANAC, PAIS_NACIMIENTO=:PAIS_NACIMIENTO, DIRECCION=:DIRECCION, ",
    "POBLACION=:POBLACION, PROVINCIA_=:PROVINCIA_, AUTONOMIA_=:AUTONOMIA_, PAIS_=:PAIS_, ",
    "TLFFIJO=:TLFFIJO, TLFMOVIL=:TLFMOVIL, CODPOSTAL=:CODPOSTAL, EMAIL=:EMAIL, ",
    "TTARJETA=:TTARJETA, NTARJETA=:NTARJETA, CADUCIDADTJ=:CADUCIDADTJ",
    "WHERE CLIENTE_=:CLIENTE_",
};

constexpr std::string_view kErrorAlta = "Error registrando cliente en la web";
constexpr std::string_view kErrorModificar = "Error modificando cliente";

struct ClientesConDni {
    std::optional<int> primero;
    bool con_cuenta_web = false;  // some of them already holds a web password
};

ClientesConDni BuscarPorDni(db::Transaction& tx, const std::string& dni) {
    db::Query q(tx);
    q.Add(kClientesPorDni);
    q.SetString("dni", dni);
    ClientesConDni r;
    for (q.Open(); !q.Eof(); q.Next()) {
        if (!r.primero) r.primero = q.get<int>("CLIENTE_");
        if (!q.FieldByName("PASSWEB").AsString().empty()) r.con_cuenta_web = true;
    }
    q.Close();
    return r;
}

void DarAccesoWeb(db::Transaction& tx, const webres::DatosCliente& c, const std::string& pass) {
    db::Query q(tx);
    q.Add(kAccesoWeb);
    q.SetString("EMAIL", c.email);
    q.SetString("PASSWEB", pass);
    q.SetString("DNI", c.dni);
    q.Execute();
}

void InsertarCliente(db::Transaction& tx, int codigo, const webres::DatosCliente& c,
                     const std::string& pass) {
    db::Query q(tx);
    for (std::string_view linea : kInsertarCliente) q.Add(linea);
    q.SetInteger("CLIENTE_", codigo);
    q.SetString("PASSWEB", pass);
    webres::AsignarColumnasCliente(q, c);
    q.Execute();
}

void Deshacer(Llamada& l) {
    try {
        l.Rollback();
    } catch (const std::exception&) {
        // The connection is gone, and its work with it.
    }
}

// The code under which the record is registered; the caller holds the booking lock, so
// no other call draws the same free code before the insert is committed, and a code that
// another program holds uncommitted is left to it.
int Registrar(Llamada& l, const webres::DatosCliente& c, const std::string& pass,
              const ClientesConDni& existentes) {
    int codigo = 0;
    if (existentes.primero) {
        codigo = *existentes.primero;
        DarAccesoWeb(l.Tx(), c, pass);
    } else {
        codigo = InsertarConCodigoLibre(
            [&](int desde) { return webres::GetPrimerCodigoLibreCliente(l.Tx(), desde); },
            [&](int libre) { InsertarCliente(l.Tx(), libre, c, pass); });
    }
    l.Commit(webres::ComprobacionCliente(codigo, pass));
    return codigo;
}

}  // namespace

int AltaCliente(http::CallContext& ctx, const std::string& DatosCliente, const std::string& pass) {
    const webres::DatosCliente c = webres::LeerDatosCliente(DatosCliente);
    Llamada& l = LlamadaDe(ctx);
    // Without a document number the lookup would hand every customer stored without one
    // this e-mail and password, or store a customer nobody can find again.
    if (c.dni.empty()) {
        l.Log().EscribirLog(kAviso, "Alta de cliente web rechazada: falta el documento");
        return 0;
    }
    std::lock_guard cerrojo(l.CerrojoReservas());
    const ClientesConDni existentes = BuscarPorDni(l.Tx(), c.dni);
    // Registering again under a known document number would set a new password without
    // the old one, and open the account to whoever knows the number.
    if (existentes.con_cuenta_web) {
        l.Log().EscribirLog(kAviso, "Alta de cliente web rechazada: el cliente " +
                                        webres::CodigoCliente6(*existentes.primero) +
                                        " ya tiene contraseña web");
        return 0;
    }
    int codigo = 0;
    try {
        codigo = Registrar(l, c, pass, existentes);
    } catch (const db::DbError&) {
        Deshacer(l);
        l.Log().EscribirLog(kError, kErrorAlta);
        return 0;
    }
    l.Log().EscribirLog(kInfo, "Registrado cliente " + webres::CodigoCliente6(codigo) + " en la web");
    return codigo;
}

int ModificaCliente(http::CallContext& ctx, const std::string& DatosCliente) {
    const webres::DatosCliente c = webres::LeerDatosCliente(DatosCliente);
    // A record without a document number would overwrite whichever customer happens to be
    // stored without one.
    if (c.dni.empty()) return 0;
    Llamada& l = LlamadaDe(ctx);
    const std::optional<int> codigo = BuscarPorDni(l.Tx(), c.dni).primero;
    if (!codigo) return 0;
    try {
        db::Query q(l.Tx());
        for (std::string_view linea : kModificarCliente) q.Add(linea);
        webres::AsignarColumnasCliente(q, c);
        q.SetInteger("CLIENTE_", *codigo);
        q.Execute();
        l.Commit();
    } catch (const db::DbError&) {
        Deshacer(l);
        l.Log().EscribirLog(kError, kErrorModificar);
        return 0;
    }
    l.Log().EscribirLog(kInfo, "Modificado cliente " + webres::CodigoCliente6(*codigo));
    return *codigo;
}

}  // namespace vivi::billing
