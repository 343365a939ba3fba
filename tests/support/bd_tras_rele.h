#pragma once

#include <filesystem>
#include <string>

#include "core/db/attachment.h"
#include "support/rele_tcp.h"
#include "support/servidor_privado.h"

namespace vivi::test {

// A copy of a test's database file on a private Firebird server that does not encrypt its
// wire, and a relay in front of it that can cut a connection at its commit (see ReleTcp):
// the service reaches it through the relay, the test's checks straight. Needs a private
// server (VIVI_REQUIERE_SERVIDOR_PRIVADO).
// The ways the relay cuts a write's commit, with what the service then finds out and logs
// ("Se perdió la respuesta del servidor al confirmar WHAT" followed by `linea`).
struct CorteDeCommit {
    const char* nombre;
    ReleTcp::Commit corte;
    bool guardado;      // the write is stored
    bool respondido;    // and answered as done
    const char* linea;
};
inline constexpr CorteDeCommit kCortesDeCommit[] = {
    {"answer dropped", ReleTcp::Commit::kRespuesta, true, true,
     "; comprobado en una conexión nueva: se guardó"},
    {"request dropped", ReleTcp::Commit::kPeticion, false, false,
     "; comprobado en una conexión nueva: no se guardó"},
    {"answer dropped, server gone", ReleTcp::Commit::kRespuestaYParada, true, false,
     " y no se ha podido comprobar si se guardó: puede haberse guardado"},
};

class BdTrasRele {
  public:
    // fichero: a database file no engine holds open.
    explicit BdTrasRele(const std::filesystem::path& fichero);

    // The host part of a database name that reaches the server through the relay.
    std::string HostRele() const { return "localhost/" + std::to_string(rele_.puerto()); }
    // The copy's path on the server.
    std::string Ruta() const { return ruta_.string(); }
    // As SYSDBA with the product's password, 8-bit, through the relay or straight.
    db::ConnectParams PorRele() const;
    db::ConnectParams Directa() const;
    ReleTcp& rele() { return rele_; }

  private:
    db::ConnectParams Params(const std::string& host) const;

    ServidorFirebirdPrivado servidor_;
    std::filesystem::path ruta_;
    ReleTcp rele_;
};

}  // namespace vivi::test
