/*
 * Gives the record classes their shared query plumbing, and finds the first gap in an ascending
 * list of codes. Records reach the query only through Q, so a record with no query fails with a
 * database error. Preparar resets the query before each statement.
 */
#include "core/records/objeto_vestora.h"

#include <limits>
#include <string>

#include "core/db/error.h"
#include "core/db/query.h"
#include "core/log/logger.h"

namespace vivi {

db::Query& TObjetoVestora::Q() const {
    if (!Query) throw db::DbError("Database not open", 0);
    return *Query;
}

db::Query& TObjetoVestora::Preparar(std::string_view sql) const {
    db::Query& q = Q();
    q.Close();
    q.Clear();
    q.Add(sql);
    return q;
}

void TObjetoVestora::InformarExcepcion(const std::exception& e) const {
    if (log_) log_->EscribirLog(kError, std::string("Se ha producido una excepción: ") + e.what());
}

int PrimerCodigoLibreDe(db::Query& query, std::string_view campo, int tope, int desde) {
    int candidato = desde < 1 ? 1 : desde;
    // Example with rows 0, 1, 1, 2, 4 and desde 1: 0 is skipped, 1 moves candidato to 2, the
    // repeated 1 is skipped, 2 moves it to 3, and 4 differs, so the loop stops and gives 3. The
    // loop stops once candidato reaches tope, so the result is never above tope.
    for (; !query.Eof() && candidato < tope; query.Next()) {
        const int codigo = query.get<int>(campo);
        if (codigo < candidato) continue;
        if (codigo != candidato) break;
        ++candidato;
    }
    query.Close();
    return candidato;
}

int PrimerCodigoLibreDesde(db::Query& query, std::string_view campo, int desde) {
    query.SetInteger("DESDE", desde < 1 ? 1 : desde);
    query.Open();
    return PrimerCodigoLibreDe(query, campo, std::numeric_limits<int>::max(), desde);
}

}  // namespace vivi
