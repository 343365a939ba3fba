#include "core/service/intentos_login.h"

#include <algorithm>
#include <type_traits>

#include "core/http/clave_direccion.h"

namespace vivi {
namespace {

constexpr auto kIntervaloPoda = std::chrono::minutes(1);

using clock::Dentro;

// The last thing that happened to an entry: its last failure, or the end of its last window.
template <typename E>
clock::TimePoint Ultimo(const E& e) {
    return e.bloqueos > 0 ? e.inicioBloqueo + e.duracionBloqueo : e.ultimoFallo;
}

}  // namespace

IntentosLogin::IntentosLogin(std::size_t maxEntradas, std::chrono::milliseconds esperaTurno)
    : maxEntradas_(std::max<std::size_t>(maxEntradas, 1)), esperaTurno_(esperaTurno) {}

bool IntentosLogin::Bloqueada(const Entrada& e, clock::TimePoint ahora) {
    return e.bloqueos > 0 && Dentro(e.inicioBloqueo, ahora, e.duracionBloqueo);
}

bool IntentosLogin::Olvidable(const Entrada& e, clock::TimePoint ahora) {
    return !Bloqueada(e, ahora) && !Dentro(Ultimo(e), ahora, kPeriodo);
}

bool IntentosLogin::Prescindible(const Entrada& e, clock::TimePoint ahora) {
    return !Ocupada(e) && Olvidable(e, ahora) && !Dentro(e.ultimoExito, ahora, kPeriodo);
}

void IntentosLogin::Refrescar(Entrada& e, clock::TimePoint ahora) {
    if (Olvidable(e, ahora)) {
        Entrada limpia;
        limpia.enCurso = e.enCurso;
        limpia.sustituye = e.sustituye;
        limpia.ultimoExito = e.ultimoExito;
        e = limpia;
    } else if (e.bloqueos == 0 && !Dentro(e.primerFallo, ahora, kPeriodo)) {
        e.fallos = 0;
    }
}

std::chrono::seconds IntentosLogin::Resta(const Entrada& e, clock::TimePoint ahora) {
    return std::chrono::ceil<std::chrono::seconds>(e.inicioBloqueo + e.duracionBloqueo - ahora);
}

std::chrono::minutes IntentosLogin::Siguiente(const Entrada& e) {
    const int dobles = std::min(e.bloqueos, 4);  // 2^4 minutes is past the longest window
    return std::min(kPrimerBloqueo * (1 << dobles), kMaxBloqueo);
}

std::chrono::seconds IntentosLogin::Cerrada(const Entrada& e, clock::TimePoint ahora) {
    return Bloqueada(e, ahora) ? Resta(e, ahora) : std::chrono::seconds(0);
}

// The checks already running could use up what the entry may still fail.
bool IntentosLogin::Llena(const Entrada& e, int umbral) {
    return e.bloqueos == 0 ? e.fallos + e.enCurso >= umbral : e.enCurso > 0;
}

std::chrono::minutes IntentosLogin::Bloquear(Entrada& e, clock::TimePoint ahora) {
    if (Bloqueada(e, ahora)) return std::chrono::minutes(0);
    e.duracionBloqueo = Siguiente(e);
    ++e.bloqueos;
    e.inicioBloqueo = ahora;
    e.ultimoFallo = ahora;
    return e.duracionBloqueo;
}

std::chrono::minutes IntentosLogin::Contar(Entrada& e, int umbral, clock::TimePoint ahora) {
    Refrescar(e, ahora);
    // A check of the address that began before another name locked it.
    if (Bloqueada(e, ahora)) return std::chrono::minutes(0);
    e.ultimoFallo = ahora;
    if (e.bloqueos == 0) {
        if (e.fallos == 0) e.primerFallo = ahora;
        if (++e.fallos < umbral) return std::chrono::minutes(0);
    }
    return Bloquear(e, ahora);
}

template <typename Tabla>
bool IntentosLogin::HacerSitio(Tabla& tabla, SinSitio& sinSitio, clock::TimePoint ahora) {
    // Never what is locked or being checked. A pair's failures stay counted at its address
    // (or in the shared entry), so a pair may go; of the pairs, first one never locked (one
    // between windows would otherwise get its full count back), quiet longest. An address
    // goes only once its failures are forgotten: dropping its count would give it more.
    constexpr bool kDirecciones = std::is_same_v<Tabla, TablaDirecciones>;
    if (sinSitio.Sigue(ahora)) return false;
    auto victima = tabla.end();
    auto pronto = clock::TimePoint::max();  // when the first of those kept may go
    auto antes = [](const Entrada& a, const Entrada& b) {
        if ((a.bloqueos == 0) != (b.bloqueos == 0)) return a.bloqueos == 0;
        return Ultimo(a) < Ultimo(b);
    };
    for (auto it = tabla.begin(); it != tabla.end(); ++it) {
        const Entrada& e = it->second;
        if (Ocupada(e)) continue;
        if (kDirecciones ? !Prescindible(e, ahora) : Bloqueada(e, ahora)) {
            pronto = std::min(
                pronto, kDirecciones ? std::max(Ultimo(e), e.ultimoExito) + kPeriodo : Ultimo(e));
            continue;
        }
        if (victima == tabla.end() || antes(e, victima->second)) victima = it;
    }
    if (victima == tabla.end()) {
        sinSitio = SinSitio{ahora, pronto};
        return false;
    }
    tabla.erase(victima);
    return true;
}

template <typename Tabla>
typename Tabla::iterator IntentosLogin::Buscar(Tabla& tabla, SinSitio& sinSitio,
                                               const typename Tabla::key_type& clave,
                                               clock::TimePoint ahora) {
    if (auto it = tabla.find(clave); it != tabla.end()) return it;
    if (tabla.size() >= maxEntradas_ && !HacerSitio(tabla, sinSitio, ahora)) return tabla.end();
    return tabla.emplace(clave, Entrada{}).first;
}

void IntentosLogin::BuscarDireccion(Intento& i, const std::string& ip, clock::TimePoint ahora) {
    i.direccion_ = direcciones_.find(ip);
    i.conDireccion_ = i.direccion_ != direcciones_.end();
    if (i.conDireccion_) return;
    // Once its group counts for it, the group goes on counting for it until forgotten: room
    // made later in the addresses' table would otherwise start it again from nothing.
    const std::string grupo = http::GrupoDireccion(ip);
    i.grupo_ = grupos_.find(grupo);
    i.conGrupo_ = i.grupo_ != grupos_.end();
    if (i.conGrupo_) return;
    i.direccion_ = Buscar(direcciones_, sinSitioDirecciones_, ip, ahora);
    i.conDireccion_ = i.direccion_ != direcciones_.end();
    if (i.conDireccion_) return;
    i.grupo_ = Buscar(grupos_, sinSitioGrupos_, grupo, ahora);
    i.conGrupo_ = i.grupo_ != grupos_.end();
}

void IntentosLogin::PodarSiToca(clock::TimePoint ahora) {
    if (Dentro(ultimaPoda_, ahora, kIntervaloPoda)) return;
    auto prescindible = [&](const auto& par) { return Prescindible(par.second, ahora); };
    std::erase_if(pares_, prescindible);
    std::erase_if(direcciones_, prescindible);
    std::erase_if(grupos_, prescindible);
    sinSitioPares_ = sinSitioDirecciones_ = sinSitioGrupos_ = SinSitio{};
    ultimaPoda_ = ahora;
}

void IntentosLogin::BorrarSiLimpias(const Intento& i, clock::TimePoint ahora) {
    auto limpia = [&](const Entrada& e) {
        return e.fallos == 0 && e.bloqueos == 0 && Prescindible(e, ahora);
    };
    if (i.conPar_ && limpia(i.par_->second)) {
        pares_.erase(i.par_);
        sinSitioPares_ = SinSitio{};
    }
    if (i.conDireccion_ && limpia(i.direccion_->second)) {
        direcciones_.erase(i.direccion_);
        sinSitioDirecciones_ = SinSitio{};
    }
    if (!i.conDireccion_ && i.conGrupo_ && limpia(i.grupo_->second)) {
        grupos_.erase(i.grupo_);
        sinSitioGrupos_ = SinSitio{};
    }
}

IntentosLogin::Intento IntentosLogin::Empezar(const std::string& usuario, const std::string& ip) {
    std::unique_lock lock(mu_);
    const auto limite = std::chrono::steady_clock::now() + esperaTurno_;
    for (;;) {
        Intento i = EmpezarConCerrojo(usuario, ip, clock::Now());
        if (!i.Ocupado() || std::chrono::steady_clock::now() >= limite) return i;
        // Every check it may have is running: one that ends either frees its place or,
        // failing, brings the lock that refuses it.
        turnoLibre_.wait_until(lock, limite);
    }
}

IntentosLogin::Resultado IntentosLogin::Comprobado(const std::string& usuario,
                                                   const std::string& ip, bool correcta) {
    std::lock_guard lock(mu_);
    Intento i = EmpezarConCerrojo(usuario, ip, clock::Now());
    // Checked and settled at once, under the lock: no other check of it can be running.
    if (!i.Admitido()) return Resultado{false, i.Espera(), {}};
    return Resultado{true, std::chrono::seconds(0), Cerrar(i, correcta, !correcta)};
}

// `ahora` is read with mu_ held: read before, it could be older than what another thread
// has just stamped, and a lock it just opened would look over, or a count forgotten.
IntentosLogin::Intento IntentosLogin::EmpezarConCerrojo(const std::string& usuario,
                                                        const std::string& ip,
                                                        clock::TimePoint ahora) {
    Intento i;
    PodarSiToca(ahora);
    BuscarDireccion(i, ip, ahora);
    Entrada& direccion = DeDireccion(i);
    Refrescar(direccion, ahora);
    i.espera_ = Cerrada(direccion, ahora);
    if (i.espera_.count() == 0) {
        i.par_ = Buscar(pares_, sinSitioPares_, Clave(usuario, ip), ahora);
        i.conPar_ = i.par_ != pares_.end();
        if (i.conPar_) {
            Refrescar(i.par_->second, ahora);
            i.espera_ = Cerrada(i.par_->second, ahora);
        }
    }
    if (i.espera_.count() == 0) {
        // One check at a time of the pairs the address cannot remember, each able to lock it.
        i.ocupado_ = Llena(direccion, kFallosDireccion) ||
                     (i.conPar_ ? Llena(i.par_->second, kFallos) : direccion.sustituye);
    }
    if (i.espera_.count() > 0 || i.ocupado_) {
        BorrarSiLimpias(i, ahora);
        i.conPar_ = i.conDireccion_ = i.conGrupo_ = false;
        return i;
    }
    ++direccion.enCurso;
    if (i.conPar_)
        ++i.par_->second.enCurso;
    else
        direccion.sustituye = true;
    i.dueno_ = this;
    i.admitido_ = true;
    return i;
}

IntentosLogin::Ventanas IntentosLogin::Cerrar(Intento& i, bool exito, bool fallo,
                                              bool soloDireccion) {
    const auto ahora = clock::Now();
    Ventanas v;
    Entrada& direccion = DeDireccion(i);
    --direccion.enCurso;
    // Its entries are no longer being checked: they may make room now.
    sinSitioPares_ = sinSitioDirecciones_ = sinSitioGrupos_ = SinSitio{};
    // Where someone has just logged in, a flood from elsewhere does not push it out.
    if (exito && (i.conDireccion_ || i.conGrupo_)) direccion.ultimoExito = ahora;
    if (i.conPar_) {
        Entrada& par = i.par_->second;
        --par.enCurso;
        if (exito) {
            const int enCurso = par.enCurso;
            par = Entrada{};
            par.enCurso = enCurso;
        }
        if (fallo && !soloDireccion) v.usuario = Contar(par, kFallos, ahora);
        if (fallo) v.direccion = Contar(direccion, kFallosDireccion, ahora);
    } else {
        direccion.sustituye = false;
        // Its pair has no count of its own: the address takes the lock in its place.
        if (fallo) {
            v.direccion = soloDireccion ? Contar(direccion, kFallosDireccion, ahora)
                                        : Bloquear(direccion, ahora);
        }
    }
    if (v.direccion.count() > 0 && !i.conDireccion_) {
        if (i.conGrupo_)
            v.grupo = i.grupo_->first;
        else
            v.otrasDirecciones = true;
    }
    BorrarSiLimpias(i, ahora);
    i.dueno_ = nullptr;
    turnoLibre_.notify_all();
    return v;
}

IntentosLogin::Intento::Intento(Intento&& otro) noexcept
    : dueno_(std::exchange(otro.dueno_, nullptr)),
      admitido_(otro.admitido_),
      par_(otro.par_),
      conPar_(otro.conPar_),
      direccion_(otro.direccion_),
      conDireccion_(otro.conDireccion_),
      grupo_(otro.grupo_),
      conGrupo_(otro.conGrupo_),
      ocupado_(otro.ocupado_),
      espera_(otro.espera_) {}

IntentosLogin::Intento::~Intento() {
    if (!dueno_) return;
    std::lock_guard lock(dueno_->mu_);
    dueno_->Cerrar(*this, false, false);
}

void IntentosLogin::Intento::Exito() {
    if (!dueno_) return;
    std::lock_guard lock(dueno_->mu_);
    dueno_->Cerrar(*this, true, false);
}

IntentosLogin::Ventanas IntentosLogin::Intento::Fallo() {
    if (!dueno_) return {};
    std::lock_guard lock(dueno_->mu_);
    return dueno_->Cerrar(*this, false, true);
}

IntentosLogin::Ventanas IntentosLogin::Intento::FalloDeDireccion() {
    if (!dueno_) return {};
    std::lock_guard lock(dueno_->mu_);
    return dueno_->Cerrar(*this, false, true, true);
}

std::size_t IntentosLogin::Entradas() const {
    std::lock_guard lock(mu_);
    return pares_.size();
}

std::size_t IntentosLogin::Direcciones() const {
    std::lock_guard lock(mu_);
    return direcciones_.size();
}

std::string IntentosLogin::Ventanas::Desde(const std::string& clave) const {
    if (!grupo.empty()) return grupo;
    return otrasDirecciones ? clave + " y otras direcciones" : clave;
}

std::string MinutosEnTexto(std::chrono::seconds tiempo) {
    const auto n = std::max<long long>(std::chrono::ceil<std::chrono::minutes>(tiempo).count(), 1);
    return std::to_string(n) + (n == 1 ? " minuto" : " minutos");
}

}  // namespace vivi
