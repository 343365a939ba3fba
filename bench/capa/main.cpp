// Our database layer against the bare Firebird API, as threads grow: each thread has its
// own attachment, one read-only read-committed transaction kept open and one statement
// prepared once, and runs the same small catalogue SELECT (a bound parameter, a few rows
// of 8-bit text with accents) as fast as it can. Prints one JSON object per mode and
// concurrency. The database is made by the tool when the file does not exist.
//   vivi_bench_capa --db FILE [--concurrency 1,8,64] [--seconds 5] [--mode capa,api]
// With --buffers, it measures instead the page cache an attachment needs for the one-type
// free-room count on a hotel database (bench/run's generated one): for each size, the
// pages read from the operating system per request once warm, and requests per second
// (an empty --type: the count of all types).
//   vivi_bench_capa --db HOTEL --buffers 256,1024,2048 [--type DOB] [--seconds 5]
#include <firebird/Interface.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comun/motor.h"
#include "core/db/attachment.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/time/datetime.h"
#include "catalog/disponibilidad/sentencias_disponibilidad.h"

namespace {

using namespace vivi;
using Reloj = std::chrono::steady_clock;

// The two texts differ only in the parameter: our layer binds it by name, the client API by
// position.
constexpr const char* kSelect =
    "SELECT REGIMEN_, REGIMEN FROM REGIMEN WHERE ORDEN >= :ORDEN ORDER BY ORDEN";
constexpr const char* kSelectApi =
    "SELECT REGIMEN_, REGIMEN FROM REGIMEN WHERE ORDEN >= ? ORDER BY ORDEN";

// Creates the small catalogue database used when --db names a file that does not exist yet. The
// table is created and committed in its own transaction, so the inserts that follow run against a
// committed table.
void CrearBase(const std::string& ruta) {
    db::Attachment a = db::Attachment::Create(bench::Conexion(ruta));
    {
        db::Transaction t(a);
        db::Query q(t);
        q.Add("CREATE TABLE REGIMEN (REGIMEN_ VARCHAR(3) NOT NULL PRIMARY KEY,");
        q.Add("REGIMEN VARCHAR(40), ORDEN INTEGER)");
        q.Execute();
        t.Commit();
    }
    db::Transaction t(a);
    db::Query q(t);
    q.Add("INSERT INTO REGIMEN (REGIMEN_, REGIMEN, ORDEN) VALUES (:C, :N, :O)");
    // The five descriptions carry accented letters, so every fetch goes through the WIN1252 text
    // conversion. ORDEN runs from 1 to 5, so the request's ORDEN >= 1 returns all five rows.
    const char* filas[][2] = {{"SA", "Sólo alojamiento"},
                              {"AD", "Alojamiento y desayuno"},
                              {"MP", "Media pensión"},
                              {"PC", "Pensión completa"},
                              {"TI", "Todo incluido"}};
    int orden = 0;
    for (auto& f : filas) {
        q.SetString("C", f[0]).SetString("N", f[1]).SetInteger("O", ++orden);
        q.Execute();
    }
    t.Commit();
}

// One request through our layer.
class Capa {
  public:
    // The members are built in declaration order: first the attachment, then a read-only
    // transaction on it, kept open for the object's life, then the query, prepared once on that
    // transaction. Reordering the fields would build one of them on another that does not exist
    // yet.
    explicit Capa(const std::string& ruta)
        : a_(db::Attachment::Attach(bench::Conexion(ruta))), t_(a_, Lectura()), q_(t_) {
        q_.Add(kSelect);
    }
    // Sums the lengths of both fields of every row, so the text is really fetched and converted.
    size_t Peticion() {
        size_t bytes = 0;
        q_.SetInteger("ORDEN", 1);
        for (q_.Open(); !q_.Eof(); q_.Next()) {
            bytes += q_.get<std::string>("REGIMEN_").size();
            bytes += q_.get<std::string>("REGIMEN").size();
        }
        q_.Close();
        return bytes;
    }

  private:
    static db::TransactionParams Lectura() {
        db::TransactionParams p;
        p.read_only = true;
        return p;
    }
    db::Attachment a_;
    db::Transaction t_;
    db::Query q_;
};

// The same request straight through the client library: a status object of its own,
// input and output messages laid out once.
class Api {
  public:
    // status_ can use master_ here because master_ is declared first and so initialized first. The
    // wrapper throws on any error, so a failed attach or prepare leaves the constructor by an
    // exception, which Medir counts.
    explicit Api(const std::string& ruta) : status_(master_->getStatus()) {
        auto* prov = master_->getDispatcher();
        auto* util = master_->getUtilInterface();
        auto* dpb = util->getXpbBuilder(&status_, Firebird::IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status_, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&status_, isc_dpb_lc_ctype, "WIN1252");
        att_ = prov->attachDatabase(&status_, ruta.c_str(), dpb->getBufferLength(&status_),
                                    dpb->getBuffer(&status_));
        dpb->dispose();
        prov->release();
        // The same kind of transaction as the layer's: read committed, record version, no wait,
        // read only.
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version,
                                     isc_tpb_nowait, isc_tpb_read};
        tra_ = att_->startTransaction(&status_, sizeof tpb, tpb);
        // Dialect 3, with the metadata prefetched, so the message layouts are read once here
        // rather than on each request.
        stmt_ = att_->prepare(&status_, tra_, 0, kSelectApi, 3,
                              Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        in_ = stmt_->getInputMetadata(&status_);
        out_ = stmt_->getOutputMetadata(&status_);
        // The buffers are sized from the message metadata once and reused by every request. The
        // offsets of the one input parameter and the two output columns are cached alongside them.
        in_buf_.assign(in_->getMessageLength(&status_), 0);
        out_buf_.assign(out_->getMessageLength(&status_), 0);
        in_off_ = in_->getOffset(&status_, 0);
        in_null_ = in_->getNullOffset(&status_, 0);
        for (unsigned i = 0; i < 2; ++i) {
            off_[i] = out_->getOffset(&status_, i);
            null_[i] = out_->getNullOffset(&status_, i);
        }
    }
    // Releases the metadata and frees the statement first, then commits the transaction before
    // detaching the attachment.
    ~Api() {
        in_->release();
        out_->release();
        stmt_->free(&status_);
        tra_->commit(&status_);
        att_->detach(&status_);
        status_.dispose();
    }
    size_t Peticion() {
        int32_t orden = 1;  // the parameter is an INTEGER
        std::memcpy(in_buf_.data() + in_off_, &orden, sizeof orden);
        // A zero null indicator marks the parameter as not null.
        std::memset(in_buf_.data() + in_null_, 0, sizeof(short));
        auto* rs = stmt_->openCursor(&status_, tra_, in_, in_buf_.data(), out_, 0);
        size_t bytes = 0;
        while (rs->fetchNext(&status_, out_buf_.data()) == Firebird::IStatus::RESULT_OK) {
            for (unsigned i = 0; i < 2; ++i) {
                short nulo;
                std::memcpy(&nulo, out_buf_.data() + null_[i], sizeof nulo);
                unsigned short largo;
                std::memcpy(&largo, out_buf_.data() + off_[i], sizeof largo);
                // A VARCHAR in the output message is a two-byte length followed by the bytes, so
                // the text starts at the column offset plus 2; a null column adds nothing.
                if (!nulo) bytes += std::string(reinterpret_cast<char*>(out_buf_.data()) +
                                                    off_[i] + 2, largo).size();
            }
        }
        rs->close(&status_);
        return bytes;
    }

  private:
    Firebird::IMaster* master_ = Firebird::fb_get_master_interface();
    Firebird::ThrowStatusWrapper status_;
    Firebird::IAttachment* att_ = nullptr;
    Firebird::ITransaction* tra_ = nullptr;
    Firebird::IStatement* stmt_ = nullptr;
    Firebird::IMessageMetadata* in_ = nullptr;
    Firebird::IMessageMetadata* out_ = nullptr;
    std::vector<unsigned char> in_buf_, out_buf_;
    unsigned in_off_ = 0, in_null_ = 0, off_[2] = {}, null_[2] = {};
};

// Counts requests without timing each one. Each thread builds its own Modo from the path, runs one
// untimed request before the barrier, then counts requests until the stop flag is set. Errors from
// construction and from requests go into one counter; a thread whose construction failed still
// reaches the barrier and adds no requests.
template <class Modo>
void Medir(const std::string& ruta, const char* nombre, int hilos, double segundos) {
    std::atomic<bool> fin{false};
    std::atomic<uint64_t> total{0};
    std::atomic<uint64_t> errores{0};
    std::barrier listos(hilos + 1);
    std::vector<std::thread> ts;
    for (int i = 0; i < hilos; ++i) {
        ts.emplace_back([&] {
            std::optional<Modo> m;
            try {
                m.emplace(ruta);
                m->Peticion();
            } catch (...) {
                ++errores;
                m.reset();
            }
            listos.arrive_and_wait();
            uint64_t n = 0;
            while (m && !fin.load(std::memory_order_relaxed)) {
                try {
                    m->Peticion();
                    ++n;
                } catch (...) {
                    ++errores;
                }
            }
            // Each thread adds its local count once at the end, so the loop never touches the
            // shared atomic.
            total += n;
        });
    }
    listos.arrive_and_wait();
    auto t0 = Reloj::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(segundos));
    fin = true;
    for (auto& t : ts) t.join();
    double s = std::chrono::duration<double>(Reloj::now() - t0).count();
    std::printf("{\"mode\":\"%s\",\"concurrency\":%d,\"requests\":%llu,\"errors\":%llu,"
                "\"rps\":%.0f}\n",
                nombre, hilos, static_cast<unsigned long long>(total.load()),
                static_cast<unsigned long long>(errores.load()), total / s);
    std::fflush(stdout);
}

// Pages this attachment has read from the operating system so far.
int64_t PaginasLeidas(db::Attachment& a) {
    // Uses a new transaction on each call, because Firebird keeps one snapshot of the monitoring
    // tables for the whole transaction. CURRENT_CONNECTION limits the row to this attachment.
    db::Transaction t(a);
    db::Query q(t);
    q.Add("SELECT S.MON$PAGE_READS FROM MON$ATTACHMENTS A JOIN MON$IO_STATS S ON "
          "S.MON$STAT_ID = A.MON$STAT_ID WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    q.Open();
    return q.FieldByIndex(0).get<int64_t>();
}

// Attaches with page_buffers pages of cache and runs the free-room count on one thread for
// segundos seconds. It prints the pages read from the operating system per request. An empty tipo
// uses the all-types statement, which has no TipoHabitacion_ parameter.
void MedirPaginas(const std::string& ruta, int paginas, const std::string& tipo,
                  double segundos) {
    db::ConnectParams p = bench::Conexion(ruta);
    p.page_buffers = paginas;
    db::Attachment a = db::Attachment::Attach(p);
    a.KeepStatements(8);
    const TDateTime entrada = Today() + 30;
    auto peticion = [&] {
        db::Query q(a.ReadTransaction());
        q.Add(catalog::sentencias::SqlHabitacionesLibres(!tipo.empty()));
        if (!tipo.empty()) q.SetString("TipoHabitacion_", tipo);
        q.SetDate("f1", entrada).SetDate("f2", entrada + 7);
        q.SetNull("RESERVA_PROPIA").SetNull("RESERVAPROV_PROPIA");
        int n = 0;
        for (q.Open(); !q.Eof(); q.Next()) ++n;
        return n;
    };
    // Three untimed requests fill the cache first, so the baseline taken next leaves out the cold
    // reads.
    for (int i = 0; i < 3; ++i) peticion();
    const int64_t antes = PaginasLeidas(a);
    uint64_t n = 0;
    auto t0 = Reloj::now();
    while (std::chrono::duration<double>(Reloj::now() - t0).count() < segundos) {
        peticion();
        ++n;
    }
    double s = std::chrono::duration<double>(Reloj::now() - t0).count();
    const int64_t leidas = PaginasLeidas(a) - antes;
    std::printf("{\"mode\":\"paginas\",\"buffers\":%d,\"requests\":%llu,\"rps\":%.0f,"
                "\"os_page_reads_per_request\":%.1f}\n",
                paginas, static_cast<unsigned long long>(n), n / s,
                n ? static_cast<double>(leidas) / n : 0.0);
    std::fflush(stdout);
}

// Splits on commas: "1,8,64" gives {"1","8","64"}, and an empty text gives an empty list.
std::vector<std::string> Lista(const std::string& texto) {
    std::vector<std::string> v;
    std::stringstream ss(texto);
    for (std::string x; std::getline(ss, x, ',');) v.push_back(x);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    std::string ruta, concurrencias = "1,8,64", modos = "capa,api", buffers, tipo = "DOB";
    double segundos = 5;
    // Arguments are read as flag and value pairs. An unknown flag is skipped along with its value,
    // and a trailing flag with no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--db") ruta = v;
        else if (k == "--concurrency") concurrencias = v;
        else if (k == "--seconds") segundos = std::stod(v);
        else if (k == "--mode") modos = v;
        else if (k == "--buffers") buffers = v;
        else if (k == "--type") tipo = v;
    }
    if (ruta.empty()) {
        std::fprintf(stderr, "usage: vivi_bench_capa --db FILE [--concurrency 1,8,64] "
                             "[--seconds 5] [--mode capa,api]\n");
        return 2;
    }
    bench::PrepararMotor();
    // The page-cache mode runs instead of the concurrency runs and never creates the database, so
    // the file must already hold a hotel.
    if (!buffers.empty()) {
        for (const std::string& b : Lista(buffers)) MedirPaginas(ruta, std::stoi(b), tipo, segundos);
        return 0;
    }
    if (!std::filesystem::exists(ruta)) CrearBase(ruta);
    for (const std::string& modo : Lista(modos)) {
        for (const std::string& c : Lista(concurrencias)) {
            // Any mode other than "api" runs through our layer.
            if (modo == "api") Medir<Api>(ruta, "api", std::stoi(c), segundos);
            else Medir<Capa>(ruta, "capa", std::stoi(c), segundos);
        }
    }
}
