#include "staff/clientes/alta_cliente_mobile.h"

#include <mutex>
#include <string_view>

#include "core/records/codigo_libre.h"
#include "core/service/llamada.h"
#include "staff/marco/marco_mobile.h"
#include "webres/guardar/primer_codigo_libre.h"
#include "webres/records/codigo_cliente.h"
#include "webres/records/columnas_cliente.h"
#include "webres/records/datos_cliente.h"

namespace vivi::staff {
namespace {

constexpr std::string_view kInsertarCliente[] = {
    "INSERT INTO CLIENTE (CLIENTE_, DNI, TIPODOCUMENTO, FECHAEXPED, NOMBRE, APELLIDO1, ",
    "APELLIDO2, FECHANAC, PAIS_NACIMIENTO, DIRECCION, POBLACION, PROVINCIA_, AUTONOMIA_, ",
    "PAIS_, TLFFIJO, TLFMOVIL, CODPOSTAL, EMAIL, TTARJETA, NTARJETA, CADUCIDADTJ, SEXO) ",
    "VALUES (:CLIENTE_, :DNI, :TIPODOCUMENTO, :FECHAEXPED, :NOMBRE, :APELLIDO1, :APELLIDO2, ",
    ":FECHANAC, :PAIS_NACIMIENTO, :DIRECCION, :POBLACION, :PROVINCIA_, :AUTONOMIA_, :PAIS_, ",
    ":TLFFIJO, :TLFMOVIL, :CODPOSTAL, :EMAIL, :TTARJETA, :NTARJETA, :CADUCIDADTJ, :SEXO)",
};

const MarcoMobile kMarcoAlta{.acceso = Acceso::A,
                             .error = ErrorEntrada::Limpiar,
                             .columna = &TUsuario::PCLIENTES,
                             .bit = TUsuario::PermisoAnadir,
                             .rechazo = "No tiene permiso para guardar nuevos clientes.",
                             .lanzado = "No tiene permiso para guardar nuevos clientes.",
                             .forma = Simple{"Error insertando nuevo cliente: ", true}};

// The code is drawn in the call's own transaction under the service's booking lock, held
// until the insert is committed: two registrations never draw the same code, and one that
// another program holds (a customer the desktop product has inserted and not committed)
// is left to it for the next free one.
int Registrar(LlamadaMobile& l, const webres::DatosCliente& cliente) {
    std::lock_guard cerrojo(LlamadaDe(l.Ctx()).CerrojoReservas());
    const int codigo = InsertarConCodigoLibre(
        [&](int desde) { return webres::GetPrimerCodigoLibreCliente(l.IBTransaction(), desde); },
        [&](int libre) {
            db::Query& q = l.Sql(kInsertarCliente[0]);
            for (std::size_t i = 1; i < std::size(kInsertarCliente); ++i) {
                q.Add(kInsertarCliente[i]);
            }
            q.SetInteger("CLIENTE_", libre);
            webres::AsignarColumnasCliente(q, cliente);
            q.Execute();
        });
    l.Commit(webres::ComprobacionCliente(codigo, std::nullopt));
    return codigo;
}

}  // namespace

int AltaClienteMobile(http::CallContext& ctx, const std::string& DatosCliente, std::string& error) {
    return EjecutarMobile(ctx, error, kMarcoAlta, 0, [&](LlamadaMobile& l, int& r) {
        const webres::DatosCliente cliente = webres::LeerDatosCliente(DatosCliente);
        r = Registrar(l, cliente);
        l.EscribirLog(kInfo, "Registrado cliente " + webres::CodigoCliente6(r) + " en la web");
    });
}

}  // namespace vivi::staff
