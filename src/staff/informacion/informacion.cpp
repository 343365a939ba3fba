/*
 * Serves the staff app's pre-login and setup queries. getEmpleados and getVersionBD go through
 * PorDescripcion. It builds a session, looks up the database by description, opens it and runs a
 * work lambda on the session query, turning each failure level into error text and a log line. The
 * lambdas fill a reply captured by reference. getVersionServicioJSON reads the version numbers
 * from TAppVersionInfo without any database. GetConfiguracionVestora opens the database whose
 * index is the session's "id".
 */
#include "staff/informacion/informacion.h"

#include <functional>
#include <optional>
#include <string_view>

#include "core/db/query.h"
#include "core/service/llamada.h"
#include "core/session_data/vivizodovo_session_data.h"
#include "core/time/datetime.h"
#include "core/versioninfo/app_version_info.h"
#include "staff/marco/marco_mobile.h"
#include "staff/sesion/conexiones.h"

namespace vivi::staff {
namespace {

// Ordered by name, so the app receives the users already sorted.
constexpr std::string_view kSelectEmpleados =
    "SELECT LOGIN, NOMBRE,PRESERVAS,PCLIENTES,PAGENCIAS,PHABITACIONES FROM USR_VESTORA \n"
    "ORDER BY NOMBRE ASC;";
// There is no WHERE clause, so several rows can come back; getVersionBD keeps only the first.
constexpr std::string_view kSelectVersionBD =
    "SELECT V_MAYOR,V_MENOR,V_RELEASE,V_COMPILACION FROM APP_VERSION ";
// At most the first row is used, and a hotel without this option gets no REGIMENDEFECTO key.
constexpr std::string_view kSelectRegimenDefecto =
    "SELECT r.OPTIONNAME, r.OPTIONVALUE\n"
    "FROM CONFIG r\n"
    "WHERE OPTIONNAME='RegimenDefecto'";

// The texts of one method that reads a database chosen by its description.
struct TextosPorDescripcion {
    std::string_view consultando;  // logged with the description before the work
    std::string_view interno;      // logged with the message when the work fails
    std::string_view fallo;        // + description + ". " + message, when anything else fails
};

// Runs `trabajo` on the database of the list whose description matches, with no login:
// the app uses it before anybody has logged in. The work fills the result in place, so a
// failure leaves what was built by then.
void PorDescripcion(http::CallContext& ctx, std::string bd_descripcion, std::string& error,
                    const TextosPorDescripcion& textos,
                    const std::function<void(db::Query&, Logger&)>& trabajo) {
    // error is cleared up front, so a success leaves it empty.
    error.clear();
    Logger& log = LlamadaDe(ctx).Log();
    // The description is matched after SinCircunflejos, and that same form is what appears in the
    // logs and errors.
    const std::string d = SinCircunflejos(bd_descripcion);
    // Shared by the open level and the outer level: both report the description followed by the
    // exception's message.
    const auto fallo = [&](const std::exception& e) {
        error = std::string(textos.fallo) + d + ". " + e.what();
        log.EscribirLog(kError, error);
    };
    try {
        // The session is built inside the try, so a failure while building it is reported through
        // fallo like the rest.
        TVivizodOvoSessionData datos(log, CarpetasDeLlamada(ctx), PoolsDeLlamada(ctx));
        RellenarListaConexiones(ctx, datos);
        log.EscribirLog(kInfo, std::string(textos.consultando) + d);
        const int indice = IndiceDescripcion(ctx, log, d);
        // -1 means no description matched. The call reports kBDNoEncontrada and returns without
        // running the work.
        if (indice == -1) {
            error = std::string(kBDNoEncontrada);
            log.EscribirLog(kError, error);
            return;
        }
        // The nested tries separate work failures, which give the bare message, from open
        // failures, which give the description.
        try {
            AbrirEntrada(ctx, datos, indice, log);
            try {
                trabajo(datos.IBQuery(), log);
            } catch (const std::exception& e) {
                // Only e.what() goes to error here; the interno prefix appears only in the log.
                error = e.what();
                log.EscribirLog(kError, std::string(textos.interno) + e.what());
            }
        } catch (const std::exception& e) {
            fallo(e);
        }
    } catch (const std::exception& e) {
        fallo(e);
    }
}

// Closes the query first, since the session query may still be open, and returns it so the caller
// can chain on it.
db::Query& Preparar(db::Query& q, std::string_view sql) {
    q.Close();
    q.Clear();
    q.Add(sql);
    return q;
}

std::string Texto(const db::Query& q, std::string_view campo) {
    return q.FieldByName(campo).AsString();
}

// Reads the column through AsInteger and writes it as decimal text.
std::string Entero(const db::Query& q, std::string_view campo) {
    return std::to_string(q.FieldByName(campo).AsInteger());
}

}  // namespace

// No database is involved, so ctx is not used.
http::JsonValue getVersionServicioJSON(http::CallContext& /*ctx*/, std::string& error) {
    http::JsonValue r = ObjetoVacio();
    error.clear();
    try {
        TAppVersionInfo propia;
        propia.SetEnabled(true);
        http::Json& o = r.value;
        // fecha is the service's current time, in dd/mm/yyyy hh:nn form.
        o["fecha"] = FormatDateTime("dd/mm/yyyy hh:nn", Now());
        // The four URL keys are always present, with empty text.
        for (const char* url : {"urlActualizacion", "urlInstruccionesActualizacion",
                                "urlInstalacion", "urlInstruccionesInstalacion"})
            o[url] = "";
        o["major"] = std::to_string(propia.ProductVersionMajor());
        o["minor"] = std::to_string(propia.ProductVersionMinor());
        o["release"] = std::to_string(propia.ProductVersionRelease());
        o["build"] = std::to_string(propia.ProductVersionBuild());
    } catch (const std::exception& e) {
        // r keeps any keys that were set before the throw.
        error = std::string("Error obteniendo versión del servicio ") + e.what();
    }
    return r;
}

http::JsonValue getEmpleados(http::CallContext& ctx, std::string bd_descripcion,
                             std::string& error) {
    static constexpr TextosPorDescripcion kTextos{
        "Vestora Mobile. Consultando empleados de la base de datos: ",
        "Vestora Mobile. Error obteniendo empleados:\n",
        "Vestora Mobile. Error obteniendo empleados de la base de datos "};
    // The array is filled in place by the lambda, so on a failure it holds the rows read up to
    // then.
    http::JsonValue r = ArrayVacio();
    PorDescripcion(ctx, std::move(bd_descripcion), error, kTextos, [&](db::Query& q, Logger& log) {
        Preparar(q, kSelectEmpleados);
        int n = 0;
        // n counts the users only for the log line.
        for (q.Open(); !q.Eof(); q.Next(), ++n) {
            r.value.push_back({{"login", Texto(q, "LOGIN")},
                               {"nombre", Texto(q, "NOMBRE")},
                               {"preservas", Entero(q, "PRESERVAS")},
                               {"pclientes", Entero(q, "PCLIENTES")},
                               {"pagencias", Entero(q, "PAGENCIAS")},
                               {"phabitaciones", Entero(q, "PHABITACIONES")}});
        }
        q.Close();
        log.EscribirLog(kInfo, "Vestora Mobile. Devueltos " + std::to_string(n) + " empleados");
    });
    return r;
}

http::JsonValue getVersionBD(http::CallContext& ctx, std::string bd_descripcion,
                             std::string& error) {
    static constexpr TextosPorDescripcion kTextos{
        "Vestora Mobile. Consultando versión de la base de datos: ",
        "Vestora Mobile. Error obteniendo versión de la base de datos:\n",
        "Vestora Mobile. Error obteniendo versión de la base de datos "};
    http::JsonValue r = ObjetoVacio();
    PorDescripcion(ctx, std::move(bd_descripcion), error, kTextos, [&](db::Query& q, Logger& log) {
        Preparar(q, kSelectVersionBD);
        // One key holds one value: with several rows the first one stands,
        // which is the one a client reading the keys would have found.
        for (q.Open(); !q.Eof(); q.Next()) {
            http::Json& o = r.value;
            // The presence of "major" marks that the first row was taken; later rows are walked
            // but skipped.
            if (o.contains("major")) continue;
            o["major"] = Entero(q, "V_MAYOR");
            o["minor"] = Entero(q, "V_MENOR");
            o["release"] = Entero(q, "V_RELEASE");
            o["build"] = Entero(q, "V_COMPILACION");
        }
        q.Close();
        log.EscribirLog(kInfo, "Obtenida versión de la base de datos correctamente.");
    });
    return r;
}

// Unlike the description lookups, this uses the database index saved in the session as "id".
http::JsonValue GetConfiguracionVestora(http::CallContext& ctx, std::string& error) {
    http::JsonValue r = ObjetoVacio();
    Logger& log = LlamadaDe(ctx).Log();
    // optional lets the session be constructed inside the try, so failures while building it are
    // caught like the rest.
    std::optional<TVivizodOvoSessionData> datos;
    try {
        // TARIFASAVANZADAS is set first, so it is answered even when reading the id or opening the
        // database fails.
        r.value["TARIFASAVANZADAS"] = "1";
        // StrToInt turns the session's "id" text into the index that AbrirEntrada opens.
        const int id = StrToInt(ctx.session.StringValue("id"));
        datos.emplace(log, CarpetasDeLlamada(ctx), PoolsDeLlamada(ctx));
        RellenarListaConexiones(ctx, *datos);
        AbrirEntrada(ctx, *datos, id, log);
        db::Query& q = Preparar(datos->IBQuery(), kSelectRegimenDefecto);
        q.Open();
        // With no row, the REGIMENDEFECTO key is left out rather than sent empty.
        if (!q.Eof()) r.value["REGIMENDEFECTO"] = Texto(q, "OPTIONVALUE");
        q.Close();
    } catch (const std::exception& e) {
        log.EscribirLog(
            kError,
            std::string("Vestora Mobile. Error obteniendo configuración de Vestora: ") + e.what());
        // error gets the bare message; the prefix appears only in the log.
        error = e.what();
    }
    return r;
}

}  // namespace vivi::staff
