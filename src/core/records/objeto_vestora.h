#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace vivi::db {
class Query;
}

namespace vivi {

class Logger;

// The common base of the product's record classes: one member per column, SQL run on a
// query that the creator hands over (the record neither connects nor commits).
class TObjetoVestora {
  public:
    explicit TObjetoVestora(Logger* log = nullptr) : log_(log) {}
    virtual ~TObjetoVestora() = default;

    virtual int Cargar() = 0;
    virtual int Insertar() = 0;
    virtual int Modificar() = 0;
    virtual int Eliminar() = 0;
    virtual bool Existe() = 0;
    virtual int LeerRegistro(db::Query& dataset) = 0;
    virtual int PrimerCodigoLibre() = 0;
    virtual void Limpiar() = 0;

    db::Query* Query = nullptr;  // not owned
    bool Cargado = false;
    bool Nuevo = false;

  protected:
    // The work query; a record without one fails as a statement on a closed database does.
    db::Query& Q() const;
    // Closes the query and gives it one statement.
    db::Query& Preparar(std::string_view sql) const;
    // Where the product would show a message box: the text goes to the log at level 2.
    void InformarExcepcion(const std::exception& e) const;

  private:
    Logger* log_;
};

// The first free code of a query opened on one integer column in ascending order: the
// smallest code of at least `desde` (1 unless told) that the rows do not hold (lower,
// zero, negative and repeated codes are passed over), not above `tope`. Closes the query.
int PrimerCodigoLibreDe(db::Query& query, std::string_view campo, int tope, int desde = 1);

// The same for a query not yet opened, whose text reads the integer column `campo` in
// ascending order from the parameter :DESDE up: binds `desde` (1 when below), opens it and
// gives its first free code. A draw from above a code another transaction holds reads only
// the codes from there, not the whole table again.
int PrimerCodigoLibreDesde(db::Query& query, std::string_view campo, int desde);

}  // namespace vivi
