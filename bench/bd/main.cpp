// The database ceiling: the service's SQL of one method run straight through the database
// layer by N threads, each with its own attachment, with no HTTP in between. Prints one
// JSON object per concurrency.
//   vivi_bench_bd --db FILE [--workload tipo|todos|regimenes] [--type DOB]
//                 [--arrival yyyy-mm-dd] [--nights 7] [--concurrency 1,8,64,256]
//                 [--seconds 10] [--prepare-each]
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bd/cargas.h"
#include "comun/motor.h"

namespace {

using namespace vivi;
using namespace vivi::bench;
using Reloj = std::chrono::steady_clock;

struct Resultado {
    std::vector<double> latencias_ms;
    uint64_t errores = 0;
    std::string primer_error;
};

// Returns the value at rank floor(p/100·n), capped at the last index, found with nth_element,
// which reorders v in place. With 200 values and p=99 it picks rank 198; with one value, any p
// picks that value. An empty vector gives 0.
double Percentil(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    size_t k = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * v.size()));
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[k];
}

// Runs hilos threads against the same database for segundos seconds and prints one JSON line. The
// barrier counts the threads plus this one, so the clock starts only after every thread has
// attached, built its workload and run a first request.
void Medir(const std::string& db, const std::string& carga, const Estancia& e, int hilos,
           double segundos, bool preparar_siempre) {
    std::vector<Resultado> resultados(hilos);
    std::atomic<bool> fin{false};
    std::barrier listos(hilos + 1);
    std::vector<std::thread> ts;
    std::mutex error_mutex;
    std::string error_apertura;
    for (int i = 0; i < hilos; ++i) {
        ts.emplace_back([&, i] {
            Resultado& r = resultados[i];
            std::optional<db::Attachment> a;
            std::unique_ptr<Carga> c;
            try {
                a.emplace(db::Attachment::Attach(Conexion(db)));
                c = CrearCarga(carga, *a, e, preparar_siempre);
                // Runs outside the timed loop: it prepares the statements and loads the pages, so
                // the first timed request does not start cold.
                c->Peticion();  // prepares, and warms the page cache
            } catch (const std::exception& ex) {
                std::lock_guard lock(error_mutex);
                error_apertura = ex.what();
                // With no workload the thread skips the loop, but it must still reach the barrier
                // below; otherwise every other thread and the main one would wait there forever.
                c.reset();
            }
            listos.arrive_and_wait();
            // The relaxed load only serves as a stop signal; the results each thread wrote become
            // visible to the main thread through join.
            while (c && !fin.load(std::memory_order_relaxed)) {
                auto t0 = Reloj::now();
                try {
                    c->Peticion();
                } catch (const std::exception& ex) {
                    // A failed request is counted but not timed, so the latencies and the request
                    // count cover only successes.
                    if (r.errores++ == 0) r.primer_error = ex.what();
                    continue;
                }
                r.latencias_ms.push_back(
                    std::chrono::duration<double, std::milli>(Reloj::now() - t0).count());
            }
        });
    }
    listos.arrive_and_wait();
    auto t0 = Reloj::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(segundos));
    fin = true;
    for (auto& t : ts) t.join();
    // Taken after the joins, so the duration includes the requests that were still in flight when
    // the flag was set.
    double duracion = std::chrono::duration<double>(Reloj::now() - t0).count();

    std::vector<double> todas;
    uint64_t errores = 0;
    // An error from opening comes first, since it means a thread never ran; otherwise the first
    // per-thread error, in thread order, is kept.
    std::string primer_error = error_apertura;
    for (auto& r : resultados) {
        todas.insert(todas.end(), r.latencias_ms.begin(), r.latencias_ms.end());
        errores += r.errores;
        if (primer_error.empty()) primer_error = r.primer_error;
    }
    const size_t n = todas.size();
    double p50 = Percentil(todas, 50), p99 = Percentil(todas, 99);
    std::string error_json;
    // Escapes quotes and backslashes and turns line breaks into spaces, so the message fits in one
    // JSON string on one line.
    for (char ch : primer_error) {
        if (ch == '"' || ch == '\\') error_json += '\\';
        error_json += (ch == '\n' || ch == '\r') ? ' ' : ch;
    }
    std::printf(
        "{\"workload\":\"%s\",\"concurrency\":%d,\"prepare_each\":%s,\"seconds\":%.3f,"
        "\"requests\":%zu,\"errors\":%llu,\"rps\":%.1f,\"p50_ms\":%.3f,\"p99_ms\":%.3f,"
        "\"first_error\":\"%s\"}\n",
        carga.c_str(), hilos, preparar_siempre ? "true" : "false", duracion, n,
        static_cast<unsigned long long>(errores), n / duracion, p50, p99, error_json.c_str());
    std::fflush(stdout);
}

int Uso() {
    std::fprintf(stderr,
                 "usage: vivi_bench_bd --db FILE [--workload tipo|todos|regimenes] [--type DOB] "
                 "[--arrival yyyy-mm-dd] [--nights 7] [--concurrency 1,8,64,256] [--seconds 10] "
                 "[--prepare-each]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string db, carga = "tipo", concurrencias = "1,8,64,256";
    Estancia e{"DOB", Today() + 30, 0};
    int noches = 7;
    double segundos = 10;
    bool preparar_siempre = false;
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        if (k == "--prepare-each") {
            preparar_siempre = true;
            continue;
        }
        // Every flag except --prepare-each takes the next argument as its value; a flag with
        // nothing after it ends with the usage text.
        if (i + 1 >= argc) return Uso();
        std::string v = argv[++i];
        if (k == "--db") db = v;
        else if (k == "--workload") carga = v;
        else if (k == "--type") e.tipo = v;
        else if (k == "--nights") noches = std::stoi(v);
        else if (k == "--concurrency") concurrencias = v;
        else if (k == "--seconds") segundos = std::stod(v);
        else if (k == "--arrival") {
            auto f = TryIsoToDateTime(v);
            if (!f) return Uso();
            e.entrada = *f;
        } else return Uso();
    }
    if (db.empty()) return Uso();
    // Set after parsing, so --arrival and --nights can come in any order.
    e.salida = e.entrada + noches;
    try {
        PrepararMotor();
        std::stringstream lista(concurrencias);
        // Each listed concurrency is measured in turn. A value that is not a number makes
        // std::stoi throw, which ends the run with exit code 1.
        for (std::string c; std::getline(lista, c, ',');) {
            Medir(db, carga, e, std::stoi(c), segundos, preparar_siempre);
        }
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "vivi_bench_bd: %s\n", ex.what());
        return 1;
    }
    return 0;
}
