// The start's check of VivizodOvo.ini: a line for each value not taken and each key or
// section never read, and none for a file the service reads whole.
#include "core/service/revision_ajustes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/log/logger.h"
#include "support/temp_dir.h"

namespace vivi {
namespace {

// One table row: a label printed when the row fails, the whole text written to the file, and the
// warnings expected from it.
struct Caso {
    const char* nombre;
    std::string fichero;
    // An empty list means the file must give no warning at all, since the count of warnings must
    // match exactly.
    std::vector<std::string> lineas;  // each line holds its text, in this order
};

// Each call writes into a fresh temporary directory, so no case reads a file left by an earlier
// one.
std::vector<AvisoAjuste> Revisar(const std::string& texto) {
    test::TempDir dir;
    // Binary mode keeps the "\r\n" line ends and the leading BOM bytes exactly as written; the
    // temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(dir.path() / "VivizodOvo.ini", std::ios::binary) << texto;
    return RevisarAjustes(TIniFile(dir.path() / "VivizodOvo.ini"));
}

TEST(RevisarAjustes, SaysWhatIsNotTakenAndWhatIsUsedInstead) {
    // The first case mixes a BOM, CRLF line ends, a hexadecimal port and differently cased section
    // names and still expects no warning; the last repeats the password key and puts one outside
    // any section, and expects none either.
    for (const Caso& c : std::initializer_list<Caso>{
             {"every key read",
              "\xEF\xBB\xBF; settings\r\n[Server]\r\nHttpPort=0x1F90\r\nMaxSesiones=10\r\n"
              "PasswordClientes=b64:Y2xhdmU=\r\nURL DS=https://x/\r\nStartTime=01/01/2024 03:00\r\n"
              "ProxiesDeConfianza=192.0.2.10, 10.0.0.0/8,2001:db8::/32\r\n"
              "[db access]\r\nBD=/d/H.FDB\r\nAccesoLocal=Embebido\r\nPaginasCache=2048\r\n"
              "[No-Ip]\r\nHabilitarNoIp=0\r\nHost=h\r\nPassword=b64:eA==\r\n"
              "[Reservas]\r\nFechaAnularReservas=31/05/2024\r\nAsignarHabitacion=1\r\n"
              "NombreClienteGenerico=Cliente gen\xC3\xA9rico Web\r\nMaxNochesConsulta=365\r\n"
              "[TiposHabitaciones]\r\nDOB  (Doble)=\r\n[NumerosHabitaciones]\r\n101  (Suite)=1\r\n"
              "[ChannelManager]\r\nVerifyCertificate=0\r\n",
              {}},
             {"port out of range",
              "[Server]\nHttpPort=757609\n",
              {"VivizodOvo.ini [Server] HttpPort (línea 2): el valor \"757609\" no es un número "
               "de 1 a 65535; se usa 8090"}},
             {"comment after a number",
              "[Server]\nHttpPort=8443 ; el nuevo\n",
              {"HttpPort (línea 2): el valor \"8443 ; el nuevo\" no es un número de 1 a 65535; "
               "se usa 8090 (un comentario va en su propia línea"}},
             {"comment after a text", "[Reservas]\nMotivoAnulacion=Impago ; antes Error\n",
              {"[Reservas] MotivoAnulacion (línea 2): el valor \"Impago ; antes Error\" se toma "
               "entero"}},
             {"other forms",
              "[Reservas]\nAsignarHabitacion=yes\nFechaAnularReservas=2024-05-31\n"
              "MaxNochesConsulta=0\n[DB Access]\nIntervaloServidorLocal=\n",
              {"AsignarHabitacion (línea 2): el valor \"yes\" no es un número (0 desactiva, otro "
               "activa); se usa 0",
               "FechaAnularReservas (línea 3): el valor \"2024-05-31\" no es una fecha dd/mm/aaaa; "
               "se usa la fecha y hora actuales",
               "MaxNochesConsulta (línea 4): el valor \"0\" no es un número desde 1; se usa 731",
               "IntervaloServidorLocal (línea 6): el valor \"\" no es un número desde 1; se usa 5"}},
             {"key before any section", "HttpPort=8443\n[Server]\nHttpPort=8444\n",
              {"VivizodOvo.ini (línea 1): \"HttpPort=8443\" está fuera de toda sección; no se usa"}},
             {"misspelt key and section",
              "[Server]\nHttpPuerto=8443\n[DB Acces]\nBD=/d/H.FDB\nAccesoLocal=Embebido\n",
              {"VivizodOvo.ini [Server] HttpPuerto (línea 2): clave desconocida; no se usa",
               "VivizodOvo.ini [DB Acces] (línea 3): sección desconocida; sus claves no se usan"}},
             {"repeated section and key",
              "[Server]\nHttpPort=1\nhttpport=2\n[SERVER]\nURL DS=x\n",
              {"[Server] httpport (línea 3): clave repetida; se usa la primera",
               "[SERVER] (línea 4): sección repetida; solo se lee la primera"}},
             {"trusted proxies: each entry not taken",
              "[Server]\nProxiesDeConfianza=127.0.0.1, proxy.hotel.lan, 10.0.0.0/33 ; nginx\n",
              {"VivizodOvo.ini [Server] ProxiesDeConfianza (línea 2): \"proxy.hotel.lan\" no es "
               "una dirección ni una red (como 192.0.2.0/24); no se usa",
               "ProxiesDeConfianza (línea 2): \"10.0.0.0/33 ; nginx\" no es una dirección ni una "
               "red (como 192.0.2.0/24); no se usa (un comentario va en su propia línea"}},
             {"line without equals", "[Server]\nHttpPort 8443\n",
              {"[Server] HttpPort 8443 (línea 2): la línea no es clave=valor; no se usa"}},
             {"room keys naming nothing",
              "[NumerosHabitaciones]\n101(Suite)=\n102  (Suite)=\n[TiposHabitaciones]\n  (x)=\n",
              {"[NumerosHabitaciones] 101(Suite) (línea 2): no nombra ningún código",
               "[TiposHabitaciones] (x) (línea 5): no nombra ningún código"}},
             {"the password is the credential's",
              "PasswordClientes=x\n[Server]\nPasswordClientes=b64:%%\nPasswordClientes=y\n", {}},
         }) {
        const auto avisos = Revisar(c.fichero);
        // Gathers every warning, one per line, only to print them when a count or a text does not
        // match.
        std::string todos;
        for (const auto& a : avisos) todos += a.texto + "\n";
        // ASSERT ends this case on a count mismatch, so the loop below never reads c.lineas past
        // its end.
        ASSERT_EQ(avisos.size(), c.lineas.size()) << c.nombre << ":\n" << todos;
        for (std::size_t i = 0; i < avisos.size(); ++i) {
            // An expected text need only appear somewhere inside the warning at the same position,
            // so a row may leave out the file and section that start it.
            EXPECT_NE(avisos[i].texto.find(c.lineas[i]), std::string::npos)
                << c.nombre << ": " << avisos[i].texto;
            EXPECT_EQ(avisos[i].nivel, kAviso) << c.nombre;
        }
    }
}

// Every key of the README's settings table is one the check knows, so that a key added
// there and not here makes the administrator's own setting look unknown.
TEST(RevisarAjustes, KnowsEveryKeyOfTheReadmesSettingsTable) {
    std::ifstream readme(std::string(VIVI_SOURCE_DIR) + "/README.md");
    std::string linea, fichero, seccion;
    std::size_t claves = 0;
    while (std::getline(readme, linea)) {
        if (!linea.starts_with("| `[")) continue;
        // The first cell, from after "| " to the next " |"; with no closing " |", npos - 2 wraps
        // to a huge count and substr takes the rest of the line.
        const std::string celda = linea.substr(2, linea.find(" |", 2) - 2);
        // "`[Section] Key`, `Other`" or "`[Section]`, `[Other]`": the first token's
        // section and key, then every further token, a key or a section of its own.
        std::vector<std::string> tokens;
        // i is an opening backquote and j its closing one; setting i to j makes the next search
        // start after the closing backquote, so the text between tokens is never read as one, and
        // an unmatched backquote ends the scan.
        for (auto i = celda.find('`'); i != std::string::npos; i = celda.find('`', i + 1)) {
            const auto j = celda.find('`', i + 1);
            if (j == std::string::npos) break;
            tokens.push_back(celda.substr(i + 1, j - i - 1));
            i = j;
        }
        for (const std::string& t : tokens) {
            // Only a token starting with "[" has a section; a bare key keeps the last section
            // seen.
            const auto cierre = t.starts_with('[') ? t.find(']') : std::string::npos;
            // The table keeps a section's rows together: one header for them.
            if (cierre != std::string::npos && t.substr(0, cierre + 1) != seccion) {
                // A header is written only when the section changes, so rows of one section do not
                // yield repeated sections that the check would report.
                seccion = t.substr(0, cierre + 1);
                fichero += seccion + "\n";
            }
            // For "[Server] HttpPort" cierre is 7 and the key starts at 9, after "] "; for
            // "[Server]" alone min(9, 8) gives 8 and the key is empty.
            const std::string clave =
                cierre == std::string::npos ? t : t.substr(std::min(cierre + 2, t.size()));
            if (clave.empty()) continue;
            // Any value will do: only warnings of unknown or repeated names fail this test.
            fichero += clave + "=1\n";
            ++claves;
        }
    }
    // Guards against an unreadable README or a changed table format, which would otherwise check
    // no keys at all and pass.
    ASSERT_GT(claves, 30u) << fichero;
    for (const auto& a : Revisar(fichero)) {
        // "desconocid" matches both an unknown key and an unknown section, as "repetid" below
        // matches both kinds of repetition.
        EXPECT_EQ(a.texto.find("desconocid"), std::string::npos) << a.texto;
        EXPECT_EQ(a.texto.find("repetid"), std::string::npos) << a.texto;
    }
}

TEST(RevisarAjustes, AMissingFileSaysNothing) {
    // The directory exists but holds no settings file; the check must report nothing rather than a
    // warning about it.
    test::TempDir dir;
    EXPECT_TRUE(RevisarAjustes(TIniFile(dir.path() / "VivizodOvo.ini")).empty());
}

}  // namespace
}  // namespace vivi
