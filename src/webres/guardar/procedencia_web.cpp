/*
 * Looks up the web booking source by its description and, when it is absent, inserts it under a
 * free code in the caller's transaction.
 */
#include "webres/guardar/procedencia_web.h"

#include <string_view>

#include "core/db/query.h"
#include "core/records/codigo_libre.h"
#include "webres/guardar/primer_codigo_libre.h"
#include "webres/records/localizador.h"

namespace vivi::webres {
namespace {

constexpr std::string_view kProcedenciaPorDescripcion =
    "SELECT PROCEDENCIA_ FROM PROCEDENCIA WHERE DESCRIPCION=:DESCRIPCION";
constexpr std::string_view kInsertarProcedencia =
    "INSERT INTO PROCEDENCIA (PROCEDENCIA_, DESCRIPCION, OBSERVACIONES) "
    "VALUES (:PROCEDENCIA_, :DESCRIPCION, NULL)";

}  // namespace

int ProcedenciaWeb(db::Transaction& tx) {
    {
        // The lookup sits in its own block, so its query is gone before the insert path starts.
        db::Query q(tx);
        q.Add(kProcedenciaPorDescripcion);
        q.SetString("DESCRIPCION", kProcedenciaWeb);
        q.Open();
        // When several rows share the description, the first one returned is used.
        if (!q.Eof()) return q.get<int>("PROCEDENCIA_");
    }
    return InsertarConCodigoLibre(
        [&](int desde) { return GetPrimerCodigoLibreProcedencia(tx, desde); },
        [&](int codigo) {
            db::Query q(tx);
            q.Add(kInsertarProcedencia);
            q.SetInteger("PROCEDENCIA_", codigo);
            // The stored description matches the lookup, so later calls find this row.
            q.SetString("DESCRIPCION", kProcedenciaWeb);
            q.Execute();
        });
}

}  // namespace vivi::webres
