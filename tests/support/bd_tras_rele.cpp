/*
 * Sets up a database behind a TCP relay: the test's file is copied onto a private Firebird server
 * with wire encryption off, and a relay is placed in front of it. Params builds connection
 * settings for the copy, through the relay or straight to the server.
 */
#include "support/bd_tras_rele.h"

#include "support/test_db.h"

namespace vivi::test {

namespace {
// Copies the file to the server's folder and starts it; its port.
int Arrancar(ServidorFirebirdPrivado& servidor, const std::filesystem::path& fichero,
             const std::filesystem::path& copia) {
    std::filesystem::copy_file(fichero, copia);
    servidor.Arrancar();
    return servidor.Puerto();
}
}  // namespace

// The members are built in declaration order, so ruta_ exists before Arrancar copies the file to
// it and starts the server whose port the relay gets.
BdTrasRele::BdTrasRele(const std::filesystem::path& fichero)
    : servidor_({}, "WireCrypt = Disabled\n"),
      ruta_(servidor_.Datos() / "bd.fdb"),
      rele_(Arrancar(servidor_, fichero, ruta_)) {}

db::ConnectParams BdTrasRele::Params(const std::string& host) const {
    db::ConnectParams p = TestConnect(ruta_);
    p.database = host + ":" + p.database;
    p.password = "qeltravin";
    return p;
}

db::ConnectParams BdTrasRele::PorRele() const { return Params(HostRele()); }

db::ConnectParams BdTrasRele::Directa() const { return Params(servidor_.Host()); }

}  // namespace vivi::test
