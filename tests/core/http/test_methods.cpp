/*
 * Provides the methods the server tests publish, and the shared state through which tests observe
 * and steer them. Each method is a plain function that takes a CallContext and typed arguments,
 * and TestMethods registers it in a table under its name. Some only transform their arguments;
 * others use the session (a counter, stored values, user, proven flag); three groups, Reunir,
 * Cerrojo and Ocupar, coordinate with tests through globals guarded by mutexes and condition
 * variables. The exported Reset and Wait functions reset or read that state, which lives for the
 * whole process, so tests reset it before each use.
 */
#include "test_methods.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/time/datetime.h"
#include "test_server.h"

namespace vivi::test {
namespace {

using http::CallContext;

// meet_arrived counts the Reunir calls since the last ResetMeeting and is guarded by meet_mu.
std::mutex meet_mu;
std::condition_variable meet_cv;
int meet_arrived = 0;

std::string Echo(CallContext&, std::string s) { return s; }
std::string Consultar(CallContext&, std::string s) { return "leido:" + s; }
int Sumar(CallContext&, int a, int b) { return a + b; }
std::int64_t Grande(CallContext&, std::int64_t v) { return v; }
double Doble(CallContext&, double v) { return v * 2; }
bool Negar(CallContext&, bool v) { return !v; }
std::string Fecha(CallContext&, http::DateTimeArg d) {
    return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", d.value);
}
// Changes both arguments in place: n is doubled and "!" is appended to s.
void Duplicar(CallContext&, int& n, std::string& s) {
    n *= 2;
    s += "!";
}
// base is only read and n is incremented; for example base 3 and n 5 leave n at 6 and return 30.
int Contar(CallContext&, const int& base, int& n) {
    ++n;
    return base * 10;
}
void Nada(CallContext&) {}
// The exception passes through call_wrapper, which logs "rollback:Falla" and throws it again.
void Falla(CallContext&) { throw std::runtime_error("fallo \"interno\""); }
http::StringList Lineas(CallContext&) { return {{"uno", "dos", "tres"}}; }
http::JsonValue Objeto(CallContext&) { return {http::Json{{"b", 1}, {"a", "x"}}}; }
std::string updateGuardar(CallContext&, std::string a, http::JsonValue obj) {
    return a + "|" + obj.value.dump();
}
std::string updateUno(CallContext&, std::string s) { return "update:" + s; }
std::string acceptUno(CallContext&, std::string s) { return "accept:" + s; }
std::string Borrar(CallContext&, int id) { return "Borrar" + std::to_string(id); }
std::string cancelBorrar(CallContext&, int id) { return "cancelBorrar" + std::to_string(id); }
std::string Usuario(CallContext& ctx) { return ctx.session.user() + "|" + ctx.session.client_ip(); }
std::string Servicio(CallContext& ctx) { return ctx.Services<std::string>(); }

struct Contador {
    int n = 0;
};
// State<Contador>() is per session and the increment comes before the read, so a session's first
// call returns 1.
int Siguiente(CallContext& ctx) { return ++ctx.session.State<Contador>().n; }

void Guardar(CallContext& ctx, std::string key, std::string value) {
    ctx.session.SetValue(key, value);
}
std::string Leer(CallContext& ctx, std::string key) { return ctx.session.StringValue(key); }
// As a successful login does.
void Acreditar(CallContext& ctx) { ctx.session.MarkProven(); }

// Waits for a second call to arrive; true when it did within the limit.
bool Reunir(CallContext&) {
    // Counts in and notifies while holding the lock, so a first caller already waiting wakes and
    // rechecks the count.
    std::unique_lock lock(meet_mu);
    ++meet_arrived;
    meet_cv.notify_all();
    // The second arrival finds the predicate already true and returns true at once; the first
    // returns true only if another call arrives within 700 ms, and false otherwise.
    return meet_cv.wait_for(lock, std::chrono::milliseconds(700), [] { return meet_arrived >= 2; });
}

// Tests hold this lock through TestLock so that Cerrojo calls block.
std::mutex lock_mu;  // stands for the service's booking lock
std::mutex lockers_mu;
std::condition_variable lockers_cv;
int lockers = 0;

// A save in miniature: counts itself in, then waits for the lock that tests hold.
int Cerrojo(CallContext&) {
    {
        // Counting in happens before taking lock_mu, so WaitForLockers can see a call that has
        // arrived even while it is blocked on the lock.
        std::lock_guard count(lockers_mu);
        ++lockers;
    }
    lockers_cv.notify_all();
    // Blocks here until the test releases TestLock; the return follows only after that.
    std::lock_guard lock(lock_mu);
    return 1;
}

std::mutex busy_mu;
int busy_now = 0;
int busy_most = 0;

// A long call that holds its worker (as a long read of the database does), counting the
// calls under way.
int Ocupar(CallContext&, int ms) {
    {
        std::lock_guard lock(busy_mu);
        // busy_most keeps the peak: three calls overlapping raise busy_now to 3 and busy_most to
        // 3.
        busy_most = std::max(busy_most, ++busy_now);
    }
    // busy_mu is not held during the sleep, so other calls can count themselves in meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::lock_guard lock(busy_mu);
    --busy_now;
    return ms;
}

// A login that takes its time, counted among the long calls.
int AcreditarTras(CallContext& ctx, int ms) {
    // Counted in the same busy totals as Ocupar; the session is marked proven only after the wait.
    Ocupar(ctx, ms);
    ctx.session.MarkProven();
    return ms;
}

}  // namespace

void ResetBusy() {
    std::lock_guard lock(busy_mu);
    // Resets the peak to the current count rather than zero, so calls still running stay counted.
    busy_most = busy_now;
}

int MostBusy() {
    std::lock_guard lock(busy_mu);
    return busy_most;
}

std::mutex& TestLock() { return lock_mu; }

void ResetLockers() {
    std::lock_guard lock(lockers_mu);
    lockers = 0;
}

bool WaitForLockers(int n, std::chrono::milliseconds limit) {
    std::unique_lock lock(lockers_mu);
    // The predicate uses >= n, so extra lockers that came in still satisfy the wait.
    return lockers_cv.wait_for(lock, limit, [n] { return lockers >= n; });
}

void ResetMeeting() {
    std::lock_guard lock(meet_mu);
    meet_arrived = 0;
}

// Cerrojo is registered with AddLocking and Consultar with AddReadOnly; every other method uses
// plain Add.
http::MethodTable TestMethods() {
    http::MethodTable t;
    t.Add("Echo", &Echo);
    t.AddReadOnly("Consultar", &Consultar);
    t.Add("Sumar", &Sumar);
    t.Add("Grande", &Grande);
    t.Add("Doble", &Doble);
    t.Add("Negar", &Negar);
    t.Add("Fecha", &Fecha);
    t.Add("Duplicar", &Duplicar);
    t.Add("Contar", &Contar);
    t.Add("Nada", &Nada);
    t.Add("Falla", &Falla);
    t.Add("Lineas", &Lineas);
    t.Add("Objeto", &Objeto);
    t.Add("updateGuardar", &updateGuardar);
    t.Add("updateUno", &updateUno);
    t.Add("acceptUno", &acceptUno);
    t.Add("Borrar", &Borrar);
    t.Add("cancelBorrar", &cancelBorrar);
    t.Add("Usuario", &Usuario);
    t.Add("Servicio", &Servicio);
    t.Add("Siguiente", &Siguiente);
    t.Add("Guardar", &Guardar);
    t.Add("Leer", &Leer);
    t.Add("Acreditar", &Acreditar);
    t.Add("Reunir", &Reunir);
    t.Add("Ocupar", &Ocupar);
    t.Add("AcreditarTras", &AcreditarTras);
    t.AddLocking("Cerrojo", &Cerrojo);
    return t;
}

}  // namespace vivi::test
