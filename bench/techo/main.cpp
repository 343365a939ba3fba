// The database ceiling of a method: its own SQL run straight on Firebird's OO API, with no
// layer of ours in between, so that the figure is the engine's and not ours. N threads,
// each with its own attachment and its statements prepared once. Two modes:
//   standing     one read-only read-committed (record version) transaction kept open per
//                thread, as a service that reads in a standing transaction would;
//   per_request  a transaction started and committed around every request.
// Prints one JSON object per concurrency and mode.
//   vivi_bench_techo --db FILE|host:FILE [--workload tipo|todos|regimenes] [--type DOB]
//                    [--arrival yyyy-mm-dd] [--nights 7] [--concurrency 8,64]
//                    [--seconds 5] [--modes standing,per_request]
#include <firebird/Interface.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "catalog/sentencias_catalogo.h"
#include "comun/motor.h"
#include "catalog/disponibilidad/sentencias_disponibilidad.h"

namespace {

using namespace Firebird;
using Reloj = std::chrono::steady_clock;
namespace sql = vivi::catalog::sentencias;

// The function-local static is initialised once, even with many threads calling, so every Estado
// and every thread shares the same master interface.
IMaster* Master() {
    static IMaster* m = fb_get_master_interface();
    return m;
}

// A status wrapper that throws on error, as the API's examples do.
struct Estado {
    // Each scope gets its own status object, so no two threads ever write into the same one; any
    // API call given `st` that reports an error throws FbException, and the destructor disposes
    // the status through the wrapper.
    Estado() : s(Master()->getStatus()), st(s) {}
    ~Estado() {
        st.dispose();
    }
    IStatus* s;
    ThrowStatusWrapper st;
};

// The error vector is formatted into a fixed 512-byte buffer, so a longer message is cut to fit.
std::string Texto(const FbException& e) {
    char buf[512];
    Master()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
    return buf;
}

// A calendar date exactly as parsed or computed, with no range check; it becomes an engine date
// only inside Poner.
struct Fecha {
    unsigned y, m, d;
};
using Valor = std::variant<std::monostate, std::string, Fecha>;  // monostate: NULL

// ":NAME" outside quotes becomes "?"; the names come back in order.
std::string Posicional(std::string texto, std::vector<std::string>& nombres) {
    // Trailing semicolons and whitespace are trimmed before the text is scanned and prepared.
    while (!texto.empty() && (texto.back() == ';' || std::isspace(static_cast<unsigned char>(texto.back()))))
        texto.pop_back();
    std::string r;
    bool comillas = false;
    for (size_t i = 0; i < texto.size(); ++i) {
        char c = texto[i];
        // Each quote flips the in-literal flag, so a doubled quote flips it twice and leaves it
        // unchanged, and a colon inside a literal such as '10:30' is copied as is.
        if (c == '\'') comillas = !comillas;
        // A parameter needs a letter or underscore right after the colon, so "::" or ":1" pass
        // through untouched; "a = :f1 OR b = :f1" becomes "a = ? OR b = ?" with names {f1, f1}.
        if (!comillas && c == ':' && i + 1 < texto.size() &&
            (std::isalpha(static_cast<unsigned char>(texto[i + 1])) || texto[i + 1] == '_')) {
            size_t j = i + 1;
            while (j < texto.size() &&
                   (std::isalnum(static_cast<unsigned char>(texto[j])) || texto[j] == '_'))
                ++j;
            nombres.push_back(texto.substr(i + 1, j - i - 1));
            r += '?';
            // Setting i to the last character of the name lets the loop's ++i resume right after
            // it.
            i = j - 1;
            continue;
        }
        r += c;
    }
    return r;
}

// One prepared statement with its input and output buffers.
class Sentencia {
  public:
    // The statement is prepared in dialect 3 with its metadata prefetched, and both buffers are
    // sized to the message lengths the engine reports. It is prepared under t but is later run
    // under other transactions too.
    Sentencia(IAttachment* a, ITransaction* t, const std::string& texto) {
        Estado e;
        // Posicional fills nombres_ in marker order, so name i is the name of input field i that
        // Poner writes.
        st_ = a->prepare(&e.st, t, 0, Posicional(texto, nombres_).c_str(), 3,
                         IStatement::PREPARE_PREFETCH_METADATA);
        in_ = st_->getInputMetadata(&e.st);
        out_ = st_->getOutputMetadata(&e.st);
        in_buf_.resize(in_->getMessageLength(&e.st));
        out_buf_.resize(out_->getMessageLength(&e.st));
    }
    ~Sentencia() {
        if (in_) in_->release();
        if (out_) out_->release();
        if (st_) st_->release();
    }

    // Every input position whose name matches is written, so a name used twice is bound at both
    // markers, and a name the statement lacks changes nothing. A monostate sets the null indicator
    // to -1 and leaves the data bytes as they were.
    void Poner(const std::string& nombre, const Valor& v) {
        Estado e;
        for (unsigned i = 0; i < nombres_.size(); ++i) {
            if (nombres_[i] != nombre) continue;
            unsigned char* dato = in_buf_.data() + in_->getOffset(&e.st, i);
            short* nulo = reinterpret_cast<short*>(in_buf_.data() + in_->getNullOffset(&e.st, i));
            *nulo = std::holds_alternative<std::monostate>(v) ? -1 : 0;
            // The low bit of the type only marks the column as nullable; masking it lets the
            // comparisons below use the base type codes.
            const unsigned tipo = in_->getType(&e.st, i) & ~1u;
            if (const auto* s = std::get_if<std::string>(&v)) {
                // Text is cut to the field's declared length in bytes. A VARYING field gets a
                // two-byte length and then the bytes; a fixed field is first filled with spaces,
                // so "DOB" into a CHAR(10) becomes DOB followed by seven spaces.
                const unsigned largo = std::min<unsigned>(s->size(), in_->getLength(&e.st, i));
                if (tipo == SQL_VARYING) {
                    *reinterpret_cast<unsigned short*>(dato) = static_cast<unsigned short>(largo);
                    std::memcpy(dato + 2, s->data(), largo);
                } else {
                    std::memset(dato, ' ', in_->getLength(&e.st, i));
                    std::memcpy(dato, s->data(), largo);
                }
            } else if (const auto* f = std::get_if<Fecha>(&v)) {
                // A timestamp gets time part 0, that is midnight of the date; any other type
                // receives the four-byte date.
                ISC_DATE d = Master()->getUtilInterface()->encodeDate(f->y, f->m, f->d);
                if (tipo == SQL_TIMESTAMP) {
                    ISC_TIMESTAMP ts{d, 0};
                    std::memcpy(dato, &ts, sizeof ts);
                } else {
                    std::memcpy(dato, &d, sizeof d);
                }
            }
        }
    }

    // Runs the statement and fetches every row; gives the row count.
    int Filas(ITransaction* t) {
        Estado e;
        // The cursor reads the input message bound by Poner. Each fetched row overwrites out_buf_,
        // and its values are never read, only counted.
        IResultSet* rs = st_->openCursor(&e.st, t, in_, in_buf_.data(), out_, 0);
        int n = 0;
        while (rs->fetchNext(&e.st, out_buf_.data()) == IStatus::RESULT_OK) ++n;
        rs->close(&e.st);
        return n;
    }

  private:
    IStatement* st_ = nullptr;
    IMessageMetadata* in_ = nullptr;
    IMessageMetadata* out_ = nullptr;
    std::vector<std::string> nombres_;
    std::vector<unsigned char> in_buf_, out_buf_;
};

// The defaults give the "tipo" workload for room type DOB; the dates are filled in by main.
struct Opciones {
    std::string db, carga = "tipo", tipo = "DOB";
    Fecha entrada{}, salida{};
};

// The statements one call of the method runs, with its arguments bound once.
std::vector<std::unique_ptr<Sentencia>> Preparar(IAttachment* a, ITransaction* t,
                                                 const Opciones& o) {
    std::vector<std::unique_ptr<Sentencia>> v;
    // The "regimenes" workload is a single statement with no parameters bound.
    if (o.carga == "regimenes") {
        v.push_back(std::make_unique<Sentencia>(a, t, std::string(vivi::catalog::sentencias::kSelectRegimenes)));
        return v;
    }
    const bool del_tipo = o.carga == "tipo";
    if (!del_tipo && o.carga != "todos") throw std::invalid_argument("unknown workload " + o.carga);
    // Only the first statement gets bound; the overbooking statement runs without parameters. The
    // two own-reservation parameters are bound as NULL.
    v.push_back(std::make_unique<Sentencia>(a, t, sql::SqlHabitacionesLibres(del_tipo)));
    v.push_back(std::make_unique<Sentencia>(a, t, std::string(sql::kPermitirOverbooking)));
    v[0]->Poner("f1", o.entrada);
    v[0]->Poner("f2", o.salida);
    if (del_tipo) v[0]->Poner("TipoHabitacion_", o.tipo);
    v[0]->Poner("RESERVA_PROPIA", std::monostate{});
    v[0]->Poner("RESERVAPROV_PROPIA", std::monostate{});
    return v;
}

// Both modes read committed with record versions and nowait, so a lock conflict raises an error at
// once instead of waiting. Only the standing transaction is read-only, because Tpb receives
// `fija`.
std::vector<unsigned char> Tpb(bool solo_lectura) {
    std::vector<unsigned char> t{isc_tpb_version3,
                                 static_cast<unsigned char>(solo_lectura ? isc_tpb_read : isc_tpb_write),
                                 isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
    return t;
}

// The attachment uses the WIN1252 character set. The db string goes to the dispatcher unchanged,
// so either a local file or host:file works.
IAttachment* Adjuntar(const std::string& db) {
    Estado e;
    IXpbBuilder* dpb = Master()->getUtilInterface()->getXpbBuilder(&e.st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&e.st, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&e.st, isc_dpb_password, "qeltravin");
    dpb->insertString(&e.st, isc_dpb_lc_ctype, "WIN1252");
    IProvider* p = Master()->getDispatcher();
    IAttachment* a = p->attachDatabase(&e.st, db.c_str(), dpb->getBufferLength(&e.st),
                                       dpb->getBuffer(&e.st));
    dpb->dispose();
    p->release();
    return a;
}

// This is a nearest-rank percentile with index floor(p/100·n) capped at n−1: for 200 samples p99
// picks index 198, and a single sample is every percentile. nth_element reorders v in place, and
// an empty vector gives 0.
double Percentil(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    size_t k = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * v.size()));
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[k];
}

// Each thread writes only its own lat and errores slot, so they need no lock until after join. The
// barrier counts hilos+1 so the clock starts only once every thread has finished setup, including
// a thread whose setup failed, which still arrives and then skips the loop.
void Medir(const Opciones& o, const std::string& modo, int hilos, double segundos) {
    const bool fija = modo == "standing";
    if (!fija && modo != "per_request") throw std::invalid_argument("unknown mode " + modo);
    std::vector<std::vector<double>> lat(hilos);
    std::vector<unsigned long long> errores(hilos);
    // The value stays -1 if thread 0 never completes a request.
    std::atomic<int> filas{-1};  // rows of the first statement, so a wrong binding shows
    std::atomic<bool> fin{false};
    std::barrier listos(hilos + 1);
    std::mutex mu;
    std::string primer_error;
    std::vector<std::thread> ts;
    for (int i = 0; i < hilos; ++i) {
        ts.emplace_back([&, i] {
            IAttachment* a = nullptr;
            ITransaction* t = nullptr;
            std::vector<std::unique_ptr<Sentencia>> sts;
            const auto tpb = Tpb(fija);
            auto anotar = [&](const std::string& m) {
                std::lock_guard lock(mu);
                if (primer_error.empty()) primer_error = m;
            };
            try {
                Estado e;
                a = Adjuntar(o.db);
                t = a->startTransaction(&e.st, tpb.size(), tpb.data());
                sts = Preparar(a, t, o);
                // The warm-up run also proves that the bound statements execute before any timing
                // begins.
                for (auto& s : sts) s->Filas(t);  // warms the page cache
                // In per_request mode the setup transaction is committed here, and the prepared
                // statements stay usable under each new transaction.
                if (!fija) {
                    t->commit(&e.st);
                    t = nullptr;
                }
            } catch (const FbException& ex) {
                anotar(Texto(ex));
                sts.clear();
            } catch (const std::exception& ex) {
                anotar(ex.what());
                sts.clear();
            }
            listos.arrive_and_wait();
            // The relaxed load is enough because fin is only a stop flag; join later orders the
            // latency writes before main reads them.
            while (!sts.empty() && !fin.load(std::memory_order_relaxed)) {
                const auto t0 = Reloj::now();
                try {
                    Estado e;
                    // In per_request mode the measured latency includes starting and committing
                    // the transaction.
                    if (!fija) t = a->startTransaction(&e.st, tpb.size(), tpb.data());
                    const int n = sts.front()->Filas(t);
                    for (size_t k = 1; k < sts.size(); ++k) sts[k]->Filas(t);
                    if (i == 0) filas.store(n, std::memory_order_relaxed);
                    if (!fija) {
                        t->commit(&e.st);
                        t = nullptr;
                    }
                } catch (const FbException& ex) {
                    // A failed request adds no latency, and the loop retries at once. Only a
                    // thread's first error is passed to anotar, which keeps only the first one
                    // overall.
                    if (errores[i]++ == 0) anotar(Texto(ex));
                    continue;
                }
                lat[i].push_back(std::chrono::duration<double, std::milli>(Reloj::now() - t0).count());
            }
            // The statements are released before the final commit and detach, and errors during
            // this cleanup are ignored.
            sts.clear();
            try {
                Estado e;
                if (t) t->commit(&e.st);
                if (a) a->detach(&e.st);
            } catch (const FbException&) {
            }
        });
    }
    // Main's arrival releases the barrier, so setup time stays out of the measured window.
    listos.arrive_and_wait();
    const auto t0 = Reloj::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(segundos));
    fin = true;
    for (auto& t : ts) t.join();
    // The window runs until every thread has joined, so it includes requests still running when
    // fin was set; rps is requests divided by that window.
    const double duracion = std::chrono::duration<double>(Reloj::now() - t0).count();
    std::vector<double> todas;
    unsigned long long err = 0;
    for (int i = 0; i < hilos; ++i) {
        todas.insert(todas.end(), lat[i].begin(), lat[i].end());
        err += errores[i];
    }
    // Quotes and backslashes are escaped and line breaks become spaces, so first_error can sit
    // inside the JSON string.
    std::string ej;
    for (char ch : primer_error) {
        if (ch == '"' || ch == '\\') ej += '\\';
        ej += (ch == '\n' || ch == '\r') ? ' ' : ch;
    }
    const size_t n = todas.size();
    std::printf(
        "{\"workload\":\"%s\",\"mode\":\"%s\",\"concurrency\":%d,\"seconds\":%.3f,"
        "\"requests\":%zu,\"errors\":%llu,\"rps\":%.1f,\"p50_ms\":%.3f,\"p99_ms\":%.3f,"
        "\"rows\":%d,\"first_error\":\"%s\"}\n",
        o.carga.c_str(), modo.c_str(), hilos, duracion, n, err, n / duracion,
        Percentil(todas, 50), Percentil(todas, 99), filas.load(), ej.c_str());
    std::fflush(stdout);
}

// Only the presence of three unsigned numbers is checked; the month and day are not validated.
bool LeerFecha(const std::string& s, Fecha& f) {
    return std::sscanf(s.c_str(), "%u-%u-%u", &f.y, &f.m, &f.d) == 3;
}

// timegm normalises an overflowing tm_mday into later months and years, so January 28 plus 7
// nights gives February 4.
Fecha Sumar(Fecha f, int dias) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(f.y) - 1900;
    tm.tm_mon = static_cast<int>(f.m) - 1;
    tm.tm_mday = static_cast<int>(f.d) + dias;
    tm.tm_hour = 12;
    timegm(&tm);
    return {static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
            static_cast<unsigned>(tm.tm_mday)};
}

int Uso() {
    std::fprintf(stderr,
                 "usage: vivi_bench_techo --db FILE|host:FILE [--workload tipo|todos|regimenes] "
                 "[--type DOB] [--arrival yyyy-mm-dd] [--nights 7] [--concurrency 8,64] "
                 "[--seconds 5] [--modes standing,per_request]\n");
    return 2;
}

}  // namespace

// Arguments are read as flag–value pairs; a flag with no value after it, or an unknown flag,
// prints the usage and returns 2.
int main(int argc, char** argv) {
    Opciones o;
    std::string concurrencias = "8,64", modos = "standing,per_request", llegada;
    int noches = 7;
    double segundos = 5;
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        if (i + 1 >= argc) return Uso();
        std::string v = argv[++i];
        if (k == "--db") o.db = v;
        else if (k == "--workload") o.carga = v;
        else if (k == "--type") o.tipo = v;
        else if (k == "--arrival") llegada = v;
        else if (k == "--nights") noches = std::stoi(v);
        else if (k == "--concurrency") concurrencias = v;
        else if (k == "--seconds") segundos = std::stod(v);
        else if (k == "--modes") modos = v;
        else return Uso();
    }
    if (o.db.empty()) return Uso();
    // With no --arrival given, the arrival date is 30 days from now, taken in UTC.
    if (llegada.empty()) {
        const std::time_t ahora = std::time(nullptr) + 30 * 86400;
        std::tm tm{};
        gmtime_r(&ahora, &tm);
        o.entrada = {static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
                     static_cast<unsigned>(tm.tm_mday)};
    } else if (!LeerFecha(llegada, o.entrada)) {
        return Uso();
    }
    o.salida = Sumar(o.entrada, noches);
    try {
        vivi::bench::PrepararMotor();
        std::stringstream lc(concurrencias);
        // Concurrency is the outer loop and mode the inner one, so "8,64" with both modes prints
        // four lines: 8 standing, 8 per_request, 64 standing, 64 per_request.
        for (std::string c; std::getline(lc, c, ',');) {
            std::stringstream lm(modos);
            for (std::string m; std::getline(lm, m, ',');) Medir(o, m, std::stoi(c), segundos);
        }
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "vivi_bench_techo: %s\n", ex.what());
        return 1;
    }
    return 0;
}
