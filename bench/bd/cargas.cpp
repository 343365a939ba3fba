/*
 * Runs the database side of one service request per call, for the benchmark threads. Each Carga
 * made by CrearCarga owns one Sentencia per statement. Each Peticion opens a fresh transaction,
 * gets from En a query bound to it, binds the stay, reads every row and folds the rows into a
 * number. Libres counts free rooms with Cuenta, then reads the overbooking option and throws if it
 * is on; Regimenes counts the non-empty fields of the board-type catalogue. The flag passed to
 * each Sentencia decides whether a statement is prepared once per thread or on every request.
 */
#include "bd/cargas.h"

#include <optional>
#include <stdexcept>

#include "core/db/query.h"
#include "core/db/transaction.h"
#include "catalog/sentencias_catalogo.h"
#include "catalog/disponibilidad/sentencias_disponibilidad.h"

namespace vivi::bench {
namespace {

namespace sql = catalog::sentencias;

// Statements of one thread, kept prepared between requests unless asked otherwise.
class Sentencia {
  public:
    Sentencia(std::string texto, bool preparar_siempre)
        : texto_(std::move(texto)), preparar_siempre_(preparar_siempre) {}

    // Builds and prepares the query on the first call, or on every call when preparar_siempre_ is
    // set; otherwise it keeps the prepared query and only moves it to the new transaction. The
    // returned reference stays valid until the next call, which may replace the query.
    db::Query& En(db::Transaction& tx) {
        if (!q_ || preparar_siempre_) {
            q_.reset();
            q_.emplace(tx);
            q_->Add(texto_);
        } else {
            q_->SetTransaction(tx);
        }
        return *q_;
    }

  private:
    std::string texto_;
    bool preparar_siempre_;
    std::optional<db::Query> q_;
};

// The free rooms less the provisional lines, as the statement answers them.
int Cuenta(db::Query& q) {
    int n = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        // A row with a null HABITACION_ carries provisional lines rather than a room, so it
        // subtracts PROVISIONALES instead of adding one: 5 room rows and one such row with 2 give
        // 3.
        n += q.FieldByName("HABITACION_").IsNull() ? -q.get<int>("PROVISIONALES") : 1;
    }
    // Closed so that the next request can open the same prepared query again.
    q.Close();
    return n;
}

bool Overbooking(db::Query& q) {
    q.Open();
    bool si = false;
    if (!q.Eof()) {
        std::string v = q.FieldByName("OPTIONVALUE").AsString();
        // Only a value starting with T, t, Y or y counts as on; an empty value, or no row at all,
        // reads as off.
        si = !v.empty() && (v[0] == 'T' || v[0] == 't' || v[0] == 'Y' || v[0] == 'y');
    }
    q.Close();
    return si;
}

// The free-room count of one room type (del_tipo) or of the whole hotel.
class Libres : public Carga {
  public:
    Libres(db::Attachment& a, const Estancia& e, bool del_tipo, bool siempre)
        : a_(a), e_(e), del_tipo_(del_tipo),
          libres_(sql::SqlHabitacionesLibres(del_tipo), siempre),
          overbooking_(std::string(sql::kPermitirOverbooking), siempre) {}

    int Peticion() override {
        db::Transaction tx(a_);
        db::Query& l = libres_.En(tx);
        ConEstancia(l).SetNull("RESERVA_PROPIA").SetNull("RESERVAPROV_PROPIA");
        const int cuenta = Cuenta(l);
        // The generated hotel allows no overbooking, so the margin queries never run.
        if (Overbooking(overbooking_.En(tx))) throw std::runtime_error("overbooking is on");
        return cuenta;
    }

  private:
    db::Query& ConEstancia(db::Query& q) const {
        // Only the one-type statement has the TipoHabitacion_ parameter, so it is bound only then;
        // both dates are bound in either case.
        if (del_tipo_) q.SetString("TipoHabitacion_", e_.tipo);
        return q.SetDate("f1", e_.entrada).SetDate("f2", e_.salida);
    }

    db::Attachment& a_;
    Estancia e_;
    bool del_tipo_;
    Sentencia libres_, overbooking_;
};

class Regimenes : public Carga {
  public:
    Regimenes(db::Attachment& a, bool siempre)
        : a_(a), regimenes_(std::string(catalog::sentencias::kSelectRegimenes), siempre) {}

    int Peticion() override {
        db::Transaction tx(a_);
        db::Query& q = regimenes_.En(tx);
        int n = 0;
        // Read every column, as the reply is built from all of them.
        for (q.Open(); !q.Eof(); q.Next()) {
            // Each field with non-empty text adds one, so the result depends on every column
            // having been fetched.
            for (int i = 0; i < q.FieldCount(); ++i) n += q.FieldByIndex(i).AsString().empty() ? 0 : 1;
        }
        q.Close();
        return n;
    }

  private:
    db::Attachment& a_;
    Sentencia regimenes_;
};

}  // namespace

std::unique_ptr<Carga> CrearCarga(const std::string& nombre, db::Attachment& a,
                                  const Estancia& e, bool preparar_siempre) {
    if (nombre == "tipo") return std::make_unique<Libres>(a, e, true, preparar_siempre);
    if (nombre == "todos") return std::make_unique<Libres>(a, e, false, preparar_siempre);
    if (nombre == "regimenes") return std::make_unique<Regimenes>(a, preparar_siempre);
    throw std::invalid_argument("unknown workload " + nombre + " (tipo, todos, regimenes)");
}

}  // namespace vivi::bench
