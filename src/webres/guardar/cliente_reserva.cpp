/*
 * Finds or creates the customer a web reservation is booked on. ClientePorDni looks for a stored
 * customer with the same document number. When there is none, ClienteDeReserva gives
 * InsertarConCodigoLibre both a search for the first free code and an insert that writes the
 * customer under a given code.
 */
#include "webres/guardar/cliente_reserva.h"

#include <optional>
#include <string>
#include <string_view>

#include "core/db/query.h"
#include "core/records/codigo_libre.h"
#include "webres/guardar/primer_codigo_libre.h"
#include "webres/records/codigo_cliente.h"
#include "webres/records/columnas_cliente.h"

namespace vivi::webres {
namespace {

// UPPER on both sides makes the document comparison ignore case.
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

std::optional<int> ClientePorDni(db::Transaction& tx, const std::string& dni) {
    db::Query q(tx);
    q.Add(kClientePorDni);
    q.SetString("DNI", dni);
    q.Open();
    std::optional<int> codigo;
    // If several customers share a document, only the first row returned is used.
    if (!q.Eof()) codigo = q.get<int>("CLIENTE_");
    q.Close();
    return codigo;
}

void InsertarCliente(db::Transaction& tx, int codigo, const DatosCliente& c) {
    db::Query q(tx);
    for (std::string_view l : kInsertarCliente) q.Add(l);
    q.SetInteger("CLIENTE_", codigo);
    // Every column except the code is bound by AsignarColumnasCliente.
    AsignarColumnasCliente(q, c);
    q.Execute();
}

}  // namespace

int ClienteDeReserva(db::Transaction& tx, Logger& log, const DatosCliente& cliente) {
    // An empty document skips the search entirely.
    if (!cliente.dni.empty()) {
        if (std::optional<int> existente = ClientePorDni(tx, cliente.dni)) {
            log.EscribirLog(kInfo, "Cliente existente " + CodigoCliente6(*existente));
            return *existente;
        }
    }
    // The free-code search starts at `desde`, and the insert writes this customer under `nuevo`.
    // The code InsertarConCodigoLibre returns is the one logged and answered.
    const int codigo = InsertarConCodigoLibre(
        [&](int desde) { return GetPrimerCodigoLibreCliente(tx, desde); },
        [&](int nuevo) { InsertarCliente(tx, nuevo, cliente); });
    log.EscribirLog(kInfo, "Nuevo cliente " + CodigoCliente6(codigo));
    return codigo;
}

}  // namespace vivi::webres
