/*
 * Builds test databases from creation scripts. Each distinct script set runs once per process into
 * a template file under SharedTempRoot()/templates. Every request then copies that template into a
 * fresh TempDir as test.fdb. A process-wide map, keyed by the scripts' paths or text, records the
 * built templates under one mutex. The rest prepares the embedded engine, gives connection
 * settings, counts attachments through the monitoring tables, and manages a folder the system
 * Firebird server can write.
 */
#include "support/test_db.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/db/engine_root.h"
#include "core/db/query.h"
#include "core/db/script.h"
#include "core/db/transaction.h"
#include "support/temp_dir.h"

namespace vivi::test {
namespace fs = std::filesystem;

namespace {

// A script set, identified by its paths and texts, and its built template file.
struct Templates {
    // Held for the whole lookup and build, so two threads asking for the same set build it once.
    std::mutex mutex;
    std::map<std::string, fs::path> built;
};

Templates& TheTemplates() {
    static Templates templates;
    return templates;
}

// Throws on a missing file, unlike LeerFichero, which returns "".
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The template of a script set; built under the lock, so no attachment to it is open
// while another thread copies it.
fs::path TemplateFor(const std::string& key, const std::vector<std::string>& scripts) {
    Templates& templates = TheTemplates();
    std::lock_guard lock(templates.mutex);
    auto found = templates.built.find(key);
    if (found != templates.built.end()) return found->second;

    // Templates are numbered by how many are built, e.g. template0.fdb for the first.
    fs::path file = SharedTempRoot() / "templates" /
                    ("template" + std::to_string(templates.built.size()) + ".fdb");
    fs::create_directories(file.parent_path());
    {
        auto attachment = db::Attachment::Create(TestConnect(file));
        // Scripts run in the order given, on the attachment that created the file.
        for (const std::string& script : scripts) db::RunScript(attachment, script);
    }
    // The key is recorded only after every script has run, so a script that throws leaves the key
    // unbuilt.
    templates.built.emplace(key, file);
    return file;
}

fs::path CopyOf(const fs::path& template_file) {
    TempDir dir;
    fs::path copy = dir.path() / "test.fdb";
    fs::copy_file(template_file, copy);
    return copy;
}

}  // namespace

void PrepareTestEngine() {
    // One lock folder for every test process, kept between runs: processes whose engines
    // work at once must share their lock files, and the engine keeps paths into them.
    // It is not the system's, so files made by tests that run as root never block a
    // Firebird server.
    db::PrepareEngineRoot(SharedTempRoot() / "firebird", CarpetaBloqueosPruebas());
}

fs::path CarpetaBloqueosPruebas() { return fs::temp_directory_path() / "vivi-test-firebird-lock"; }

fs::path MakeDatabase(const std::vector<fs::path>& scripts) {
    std::string key = "files:";
    std::vector<std::string> texts;
    for (const fs::path& script : scripts) {
        // Absolute paths make the same files reached by different relative paths share one
        // template.
        key += fs::absolute(script).string() + '\n';
        texts.push_back(ReadFile(script));
    }
    return CopyOf(TemplateFor(key, texts));
}

fs::path MakeDatabaseFromSql(std::string_view script) {
    // The "text:" prefix keeps keys made from script text apart from the "files:" keys.
    return CopyOf(TemplateFor("text:" + std::string(script), {std::string(script)}));
}

db::ConnectParams TestConnect(const fs::path& database) {
    db::ConnectParams params;
    params.database = database.string();
    params.user = "SYSDBA";
    params.charset = "WIN1252";
    return params;
}

int64_t OtrasConexiones(db::Attachment& monitor) {
    db::Transaction tx(monitor);
    db::Query q(tx);
    // MON$SYSTEM_FLAG = 0 leaves out the engine's own attachments.
    q.Add("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0");
    // Leaves out the monitor's own attachment, so an idle database counts 0.
    q.Add("AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    q.Open();
    return q.FieldByIndex(0).AsInt64();
}

int64_t ConexionesDeProceso(const std::string& nombre, int pid) {
    db::ConnectParams p;
    p.database = nombre;
    p.password = "qeltravin";
    // A separate attachment opened for this count, so the caller's attachments are not involved.
    auto bd = db::Attachment::Attach(p);
    db::Transaction tx(bd);
    db::Query q(tx);
    q.Add("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = :PID");
    q.SetInteger("PID", pid);
    q.Open();
    return q.FieldByIndex(0).AsInt64();
}

// Probes with a plain TCP connect to 127.0.0.1. It returns false when no socket can be made or the
// connect is refused, and closes the socket in both cases.
bool ServidorFirebirdEscuchando(int puerto) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port and address go in network byte order.
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

CarpetaServidorFirebird::CarpetaServidorFirebird() {
    std::string patron = (std::filesystem::temp_directory_path() / "vivi-fbserver-XXXXXX").string();
    if (!mkdtemp(patron.data())) throw std::runtime_error("mkdtemp failed");
    ruta_ = patron;
    // perms::all lets the server's own user create and write files in the folder.
    std::filesystem::permissions(ruta_, std::filesystem::perms::all);
}

std::filesystem::path CarpetaServidorFirebird::Copia(const std::filesystem::path& origen,
                                                     std::string_view nombre) const {
    const std::filesystem::path copia = ruta_ / nombre;
    std::filesystem::copy_file(origen, copia);
    // The copy gets the same permissions, so the server can open it for writing.
    std::filesystem::permissions(copia, std::filesystem::perms::all);
    return copia;
}

db::ConnectParams CarpetaServidorFirebird::CopiaPorServidor(const std::filesystem::path& origen,
                                                            std::string_view nombre) const {
    db::ConnectParams params;
    // The "localhost:" prefix makes the client go through the server rather than the embedded
    // engine.
    params.database = "localhost:" + Copia(origen, nombre).string();
    params.password = "qeltravin";
    return params;
}

CarpetaServidorFirebird::~CarpetaServidorFirebird() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(ruta_, ec);
}

}  // namespace vivi::test
