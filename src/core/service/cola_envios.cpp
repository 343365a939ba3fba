#include "core/service/cola_envios.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>

namespace vivi {
namespace {

// The outage's lines belong to the channel manager's trace as much as to the service log.
void Traza(Logger& log, std::uint8_t nivel, const std::string& texto) {
    log.EscribirLog(nivel, texto);
    log.EscribirLogChannel(nivel, texto);
}

// The reason without its figures, to tell whether a reason is the one logged already.
std::string SinCifras(const std::string& motivo) {
    std::string texto;
    texto.reserve(motivo.size());
    for (const char c : motivo) {
        if (c < '0' || c > '9') texto += c;
    }
    return texto;
}

}  // namespace

ColaEnvios::Retenido::Retenido(Retenido&& otro) noexcept
    : cola_(std::exchange(otro.cola_, nullptr)), id_(otro.id_) {}

ColaEnvios::Retenido& ColaEnvios::Retenido::operator=(Retenido&& otro) noexcept {
    if (this != &otro) {
        Soltar();
        cola_ = std::exchange(otro.cola_, nullptr);
        id_ = otro.id_;
    }
    return *this;
}

void ColaEnvios::Retenido::Soltar() noexcept {
    ColaEnvios* cola = std::exchange(cola_, nullptr);
    if (cola == nullptr) return;
    try {
        cola->Soltar(id_);
    } catch (...) {
        // Only a broken mutex throws here; the push then runs after the next start.
    }
}

ColaEnvios::ColaEnvios(Logger& log, std::filesystem::path diario, Esperas esperas, Reloj reloj)
    : log_(log),
      ruta_(std::move(diario)),
      esperas_(esperas),
      reloj_(reloj ? std::move(reloj) : Reloj([] { return std::chrono::steady_clock::now(); })) {
    {
        std::lock_guard lock(mu_);
        AbrirDiario(reloj_());
    }
    hilo_ = std::thread([this] { Trabajar(); });
}

ColaEnvios::~ColaEnvios() { Detener(); }

ColaEnvios::Retenido ColaEnvios::Anotar(const std::string& clave, const Enviar& enviar) {
    std::shared_ptr<DiarioEnvios> diario;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mu_);
        if (!enviar_) enviar_ = enviar;
        const Instante ahora = reloj_();
        if (const auto it = sin_empezar_.find(clave); it != sin_empezar_.end()) {
            // Its line is in the journal already; the push now waits for this save too, and
            // a save's push does not wait for the next try of an earlier one. A journal that
            // failed since is written whole first, or the save is refused as any other.
            if (!diario_ && !AbrirDiario(ahora)) NoAnotado();
            id = it->second;
            Pendiente& p = pendientes_.at(id);
            ++p.retenciones;
            p.nueva = true;
            p.del_diario = false;
        } else {
            id = siguiente_++;
            pendientes_.emplace(id, Pendiente{.clave = clave, .retenciones = 1, .nueva = true});
            sin_empezar_.emplace(clave, id);
            if (!EscribirDiario([&](DiarioEnvios& d) { d.Anotar({id, clave}); }, ahora)) {
                pendientes_.erase(id);
                sin_empezar_.erase(clave);
                NoAnotado();
            }
        }
        diario = diario_;
    }
    // The save commits once this returns: its push must outlive a crash of the machine as
    // the reservation does. Outside the lock, so that the pushes' thread does not wait on
    // the disk.
    if (diario) {
        try {
            diario->Sincronizar();
        } catch (const std::exception& e) {
            {
                std::lock_guard lock(mu_);
                if (diario_ == diario) FalloDiario(e, reloj_());
            }
            // The push stays, harmless: it sends the rows as they are when it runs.
            Soltar(id);
            NoAnotado();
        }
    }
    return Retenido(this, id);
}

void ColaEnvios::Encolar(const std::string& clave, const Enviar& enviar) {
    Retenido suelto = Anotar(clave, enviar);
}

void ColaEnvios::Soltar(std::uint64_t id) {
    std::lock_guard lock(mu_);
    const auto it = pendientes_.find(id);
    if (it == pendientes_.end() || it->second.retenciones == 0) return;
    if (--it->second.retenciones == 0) Avisar();
}

void ColaEnvios::Reanudar(const Enviar& enviar) {
    std::lock_guard lock(mu_);
    enviar_ = enviar;
    if (!pendientes_.empty()) {
        log_.EscribirLog(kInfo, "Envíos al channel manager pendientes de antes del arranque: " +
                                    std::to_string(pendientes_.size()));
    }
    Avisar();
}

void ColaEnvios::EsperarVacia() {
    std::unique_lock lock(mu_);
    vacia_.wait(lock, [this] { return quieta_; });
}

void ColaEnvios::Despertar() {
    std::lock_guard lock(mu_);
    Avisar();
}

void ColaEnvios::Avisar() {
    if (deteniendo_) return;
    quieta_ = false;
    cambio_.notify_one();
}

void ColaEnvios::Detener() {
    {
        std::lock_guard lock(mu_);
        deteniendo_ = true;
    }
    cambio_.notify_all();
    if (hilo_.joinable()) hilo_.join();
    std::lock_guard lock(mu_);
    quieta_ = true;
    vacia_.notify_all();
    if (parada_avisada_ || pendientes_.empty()) return;
    parada_avisada_ = true;
    // A last try: a journal written again keeps them for the next start.
    if (!diario_) AbrirDiario(reloj_());
    const std::string n = std::to_string(pendientes_.size());
    if (diario_) {
        log_.EscribirLog(kInfo, "El servicio se detiene con " + n +
                                    " envíos al channel manager pendientes; se harán al "
                                    "arrancar de nuevo.");
    } else {
        // No save committed without its line in the file, which was never written over
        // since: it holds every push that a save answered OK left.
        AvisarDiario(kError, "El servicio se detiene con " + n +
                                 " envíos al channel manager pendientes; el fichero de envíos "
                                 "pendientes no puede escribirse: se harán al arrancar de "
                                 "nuevo los que ya guarda.");
    }
}

void ColaEnvios::Trabajar() {
    std::unique_lock lock(mu_);
    while (!deteniendo_) {
        const Instante ahora = reloj_();
        if (!diario_ && ahora >= reabrir_) AbrirDiario(ahora);
        while (const auto id = Elegir(ahora)) Empezar(*id);
        if (!en_curso_.empty()) {
            quieta_ = false;
            Paso(lock);
            continue;
        }
        quieta_ = true;
        vacia_.notify_all();
        if (const auto cita = ProximaCita()) {
            cambio_.wait_for(lock, *cita - ahora);
        } else {
            cambio_.wait(lock);
        }
    }
    CerrarEnCurso(lock);
}

// In order, the first push that may start now: one that no save holds and that is new;
// else, while fewer than kReintentosEnCurso tries again run, and while the channel manager
// answers, the first whose next try has come. While it is out of reach, the pushes that
// wait for it are tried one at a time, when the outage's own wait ends, the one tried
// longest ago first, so one push that keeps failing holds up no other. None starts beside
// another push of its own key.
std::optional<std::uint64_t> ColaEnvios::Elegir(Instante ahora) const {
    if (!enviar_ || en_curso_.size() >= kEnCurso) return std::nullopt;
    // Until a push has got through, the ones a start found in the journal go one at a
    // time: the first may tell that the channel manager is out of reach.
    const bool diario_en_curso =
        !contestado_ && std::any_of(en_curso_.begin(), en_curso_.end(), [this](const EnCurso& e) {
            return pendientes_.at(e.id).del_diario;
        });
    std::optional<std::uint64_t> debida, sonda;
    for (const auto& [id, p] : pendientes_) {
        if (p.retenciones > 0 || p.en_curso || ClaveEnCurso(p.clave)) continue;
        if (p.nueva && !(p.del_diario && diario_en_curso)) return id;
        if (p.nueva) continue;
        if (!caida_) {
            if (!debida && p.siguiente <= ahora) debida = id;
        } else if (!sonda || p.siguiente < pendientes_.at(*sonda).siguiente) {
            sonda = id;
        }
    }
    std::size_t reintentos = 0;
    bool sondeando = false;
    for (const EnCurso& e : en_curso_) {
        reintentos += e.reintento;
        sondeando = sondeando || e.sonda;
    }
    if (reintentos >= kReintentosEnCurso) return std::nullopt;
    if (debida) return debida;
    if (sonda && !sondeando && ahora >= proxima_sonda_) return sonda;
    return std::nullopt;
}

bool ColaEnvios::ClaveEnCurso(const std::string& clave) const {
    return std::any_of(en_curso_.begin(), en_curso_.end(),
                       [&](const EnCurso& e) { return pendientes_.at(e.id).clave == clave; });
}

// When the thread has something to do next without being told: a try, or opening the
// journal again.
std::optional<ColaEnvios::Instante> ColaEnvios::ProximaCita() const {
    std::optional<Instante> cita;
    const auto antes = [&cita](Instante t) {
        if (!cita || t < *cita) cita = t;
    };
    if (!diario_) antes(reabrir_);
    if (!enviar_) return cita;
    for (const auto& [id, p] : pendientes_) {
        if (p.retenciones > 0 || p.nueva || p.en_curso) continue;
        antes(caida_ ? proxima_sonda_ : p.siguiente);
    }
    return cita;
}

void ColaEnvios::Empezar(std::uint64_t id) {
    Pendiente& p = pendientes_.at(id);
    EnCurso envio{.id = id,
                  .sonda = caida_ && !p.nueva,
                  .reintento = !p.nueva,
                  .empezado = false,
                  .seguir = [enviar = enviar_, clave = p.clave, retener = !p.avisado.empty()] {
                      return enviar(clave, retener);
                  }};
    p.nueva = false;
    p.en_curso = true;
    // A save from now on may write after this push has read: it queues one more.
    if (const auto it = sin_empezar_.find(p.clave); it != sin_empezar_.end() && it->second == id) {
        sin_empezar_.erase(it);
    }
    en_curso_.push_back(std::move(envio));
}

// The next part of the push whose turn it is; it goes to the back of the line if it has
// more to do.
void ColaEnvios::Paso(std::unique_lock<std::mutex>& lock) {
    EnCurso envio = std::move(en_curso_.front());
    en_curso_.pop_front();
    envio.empezado = true;
    lock.unlock();
    ResultadoEnvio r;
    try {
        r = envio.seguir();
    } catch (...) {
        // A push that breaks its promise has run all the same: it is not run again.
    }
    lock.lock();
    if (r.seguir) {
        envio.seguir = std::move(r.seguir);
        en_curso_.push_back(std::move(envio));
        return;
    }
    Acabar(envio, r);
}

void ColaEnvios::Acabar(const EnCurso& envio, const ResultadoEnvio& r) {
    pendientes_.at(envio.id).en_curso = false;
    // Cut short by the stop: it runs again after the next start.
    if (deteniendo_) {
        EscribirTraza(r);
        return;
    }
    const Instante ahora = reloj_();
    if (r.reintentar) {
        Reintentar(envio.id, envio.sonda, r, ahora);
        return;
    }
    EscribirTraza(r);
    Quitar(envio.id, ahora);
    // Only a push that got through ends an outage: one that got a token and then no
    // answer (the endpoint down, the token's address up) tells of none.
    if (r.contestado) {
        contestado_ = true;
        TerminarCaida(ahora);
    }
}

// At a stop, every push that runs ends at its next part (put off, its token released);
// one that has not begun is left alone. Each stays in the journal for the next start.
void ColaEnvios::CerrarEnCurso(std::unique_lock<std::mutex>& lock) {
    while (!en_curso_.empty()) {
        if (en_curso_.front().empezado) {
            Paso(lock);
        } else {
            pendientes_.at(en_curso_.front().id).en_curso = false;
            en_curso_.pop_front();
        }
    }
}

void ColaEnvios::Reintentar(std::uint64_t id, bool sonda, const ResultadoEnvio& r,
                            Instante ahora) {
    Pendiente* p = &pendientes_.at(id);
    const bool primer_fallo = p->fallos == 0;
    if (const auto otra = sin_empezar_.find(p->clave); otra != sin_empezar_.end()) {
        // Queued again while it ran: that push reads the rows when it runs, for both.
        Pendiente& sucesora = pendientes_.at(otra->second);
        sucesora.avisado = std::move(p->avisado);
        Quitar(id, ahora);
        p = &sucesora;
    } else {
        ++p->fallos;
        p->siguiente = ahora + Espera(p->fallos);
        sin_empezar_.emplace(p->clave, id);
    }
    if (caida_ && sonda) proxima_sonda_ = ahora + Espera(++sondas_fallidas_ + 1);
    // During an outage its line tells for every push. Only a first failure tells of an
    // outage. A push that fails again with no outage on, others got through since it last
    // failed (they ended the outage it met): it fails alone, and an outage begun and ended
    // for it each time would cut its wait short.
    if (!r.falla_sola && (caida_ || primer_fallo)) {
        EscribirTraza(r);
        if (!caida_) EmpezarCaida(r.motivo, ahora);
        return;
    }
    // Failed again as logged: the try tells nothing new, its trace included. A figure in
    // the reason (a time-out's milliseconds, a token) does not make it another.
    if (!p->avisado.empty() && SinCifras(p->avisado) == SinCifras(r.motivo)) return;
    p->avisado = r.motivo;
    EscribirTraza(r);
    Traza(log_, kError,
          "No se ha podido hacer el envío al channel manager (" + p->clave + "): " + r.motivo +
              ". Se reintentará más tarde.");
}

void ColaEnvios::EscribirTraza(const ResultadoEnvio& r) {
    if (!r.traza) return;
    try {
        r.traza();
    } catch (...) {
        // Writing to the logs never fails visibly; a held line lost costs nothing else.
    }
}

void ColaEnvios::EmpezarCaida(const std::string& motivo, Instante ahora) {
    caida_ = true;
    sondas_fallidas_ = 0;
    proxima_sonda_ = ahora + Espera(1);
    // What a start found in the journal waits for the tries that tell when the outage is
    // over, rather than each fail in turn; the pushes of this run's saves are each tried
    // once at once.
    for (auto& [otro, q] : pendientes_) {
        if (q.del_diario && q.retenciones == 0) q.nueva = false;
    }
    Traza(log_, kError,
          "No se puede contactar con el channel manager: " + motivo +
              ". Los envíos pendientes se reintentarán hasta que responda.");
}

void ColaEnvios::TerminarCaida(Instante ahora) {
    if (!caida_) return;
    caida_ = false;
    // The waits grew with the outage, up to 10 minutes: now that it is over, the channels
    // must hear of the rooms taken meanwhile at once, in order.
    // A push that fails alone keeps its own waits: the outage's end tells nothing of it.
    for (auto& [otro, q] : pendientes_) {
        if (q.fallos > 0 && q.avisado.empty() && q.siguiente > ahora) q.siguiente = ahora;
    }
    Traza(log_, kInfo,
          "El channel manager vuelve a responder. Envíos pendientes: " +
              std::to_string(pendientes_.size()));
}

std::chrono::milliseconds ColaEnvios::Espera(int fallos) const {
    std::chrono::milliseconds espera = esperas_.primera;
    for (int i = 1; i < fallos && espera < esperas_.maxima; ++i) espera *= 2;
    return std::min(espera, esperas_.maxima);
}

void ColaEnvios::Cargar(const std::vector<DiarioEnvios::Entrada>& entradas) {
    for (const DiarioEnvios::Entrada& e : entradas) {
        if (sin_empezar_.contains(e.clave)) continue;
        const std::uint64_t id = siguiente_++;
        pendientes_.emplace(id, Pendiente{.clave = e.clave, .nueva = !caida_, .del_diario = true});
        sin_empezar_.emplace(e.clave, id);
    }
}

// Brings the file in line with the pushes pending, read from it first if they have not
// been. False while it cannot be written.
bool ColaEnvios::AbrirDiario(Instante ahora) {
    try {
        if (!leido_) {
            // A file that cannot be read is never written over: it may hold pushes.
            Cargar(DiarioEnvios::Leer(ruta_));
            leido_ = true;
        }
        std::vector<DiarioEnvios::Entrada> entradas;
        entradas.reserve(pendientes_.size());
        for (const auto& [id, p] : pendientes_) entradas.push_back({id, p.clave});
        diario_ = std::make_shared<DiarioEnvios>(ruta_, entradas);
    } catch (const std::exception& e) {
        FalloDiario(e, ahora);
        return false;
    }
    if (diario_roto_) {
        diario_roto_ = false;
        AvisarDiario(kInfo,
                     "El fichero de envíos al channel manager pendientes vuelve a escribirse");
    }
    return true;
}

// A journal that failed is closed and written whole again at its next use that works, so
// no event lost meanwhile leaves it wrong.
// False when the file does not hold the event.
template <typename Escritura>
bool ColaEnvios::EscribirDiario(Escritura&& escritura, Instante ahora) {
    if (!diario_) return AbrirDiario(ahora);
    try {
        escritura(*diario_);
    } catch (const std::exception& e) {
        FalloDiario(e, ahora);
        return false;
    }
    return true;
}

void ColaEnvios::Quitar(std::uint64_t id, Instante ahora) {
    pendientes_.erase(id);
    EscribirDiario(
        [&](DiarioEnvios& d) {
            // Emptied, the file starts again from nothing rather than grow for ever.
            if (pendientes_.empty()) {
                d.Vaciar();
            } else {
                d.Borrar(id);
            }
        },
        ahora);
}

// Logged once until the journal works again; meanwhile the pushes live in memory, and the
// thread tries to write the file again every so often.
void ColaEnvios::FalloDiario(const std::exception& e, Instante ahora) {
    diario_.reset();
    reabrir_ = ahora + esperas_.primera;
    fallo_diario_ = e.what();
    if (diario_roto_) return;
    diario_roto_ = true;
    AvisarDiario(kError,
                 "Error en el fichero de envíos al channel manager pendientes: " + fallo_diario_ +
                     ". No se aceptan guardados de reservas hasta que vuelva a escribirse.");
}

void ColaEnvios::NoAnotado() const {
    throw EnvioNoAnotado(
        "no se puede anotar el envío al channel manager en el fichero de envíos pendientes: " +
        fallo_diario_);
}

// The journal lives in the data folder, as the log does: a full disk there takes the log
// line too, so the console hears of it as well.
void ColaEnvios::AvisarDiario(std::uint8_t nivel, const std::string& texto) {
    log_.EscribirLog(nivel, texto);
    std::cerr << texto << std::endl;
}

}  // namespace vivi
