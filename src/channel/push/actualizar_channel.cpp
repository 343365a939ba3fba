#include "channel/push/actualizar_channel.h"

#include <charconv>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channel/http_post.h"
#include "channel/push/ajustes_channel.h"
#include "channel/push/comprobar_disponibilidad.h"
#include "channel/push/traza_envio.h"
#include "core/db/attachment.h"
#include "core/db/error_pasajero.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/service/vivizodovo_data.h"

namespace vivi::channel {
namespace {

constexpr std::string_view kSelectOpcionChannel =
    "SELECT OPTIONNAME,OPTIONVALUE FROM CONFIG c WHERE C.OPTIONNAME='ChannelManager'";
constexpr std::string_view kSelectCmChannel = "SELECT * FROM CM_CHANNEL";

// The first CM_CHANNEL row; an empty table reads as zeros and no account.
struct CuentaChannel {
    int tipo_recepcion = 0;
    int id_hotel = 0;
    std::optional<ChannelCredentials> credenciales;
};

bool HotelConChannel(db::Transaction& tx) {
    db::Query q(tx);
    q.Add(kSelectOpcionChannel);
    q.Open();
    return !q.Eof() && q.FieldByName("OPTIONVALUE").AsInteger() > 0;
}

CuentaChannel LeerCuentaChannel(db::Transaction& tx) {
    db::Query q(tx);
    q.Add(kSelectCmChannel);
    q.Open();
    CuentaChannel cuenta;
    if (q.Eof()) return cuenta;
    cuenta.tipo_recepcion = q.FieldByName("TIPO_RECEPCION").AsInteger();
    cuenta.id_hotel = q.FieldByName("ID_HOTEL").AsInteger();
    cuenta.credenciales = ChannelCredentials{
        q.FieldByName("USR_HOTEL").AsString(), q.FieldByName("PASS_HOTEL").AsString(),
        q.FieldByName("KEY_RIZURU").AsString(), q.FieldByName("URL").AsString()};
    return cuenta;
}

// One push: the reservation and the database it was saved in, by the database's name.
struct Envio {
    std::string bd;
    ReservaChannel reserva;
};

constexpr std::string_view kFirme = "firme";
constexpr std::string_view kProvisional = "provisional";

// The push's key in the journal: "firme|provisional <number> <database name>".
std::string ClaveEnvio(const Envio& envio) {
    return std::string(envio.reserva.provisional ? kProvisional : kFirme) + " " +
           std::to_string(envio.reserva.numero) + " " + envio.bd;
}

std::optional<Envio> LeerClave(std::string_view clave) {
    const size_t a = clave.find(' ');
    const size_t b = a == std::string_view::npos ? a : clave.find(' ', a + 1);
    if (b == std::string_view::npos || b + 1 == clave.size()) return std::nullopt;
    const std::string_view tabla = clave.substr(0, a);
    const std::string_view numero = clave.substr(a + 1, b - a - 1);
    Envio envio;
    envio.bd = std::string(clave.substr(b + 1));
    if (tabla != kFirme && tabla != kProvisional) return std::nullopt;
    envio.reserva.provisional = tabla == kProvisional;
    const auto [p, ec] =
        std::from_chars(numero.data(), numero.data() + numero.size(), envio.reserva.numero);
    if (ec != std::errc() || p != numero.data() + numero.size()) return std::nullopt;
    return envio;
}

// The hotel database's own parameters when it is the one of BD (its page cache included),
// else the service's user on the database named.
db::ConnectParams ParametrosEnvio(ServiciosHotel& servicios, const std::string& bd) {
    if (servicios.HayBaseDatosHotel() && servicios.PoolHotel().params().database == bd) {
        return servicios.PoolHotel().params();
    }
    return ParametrosBD(bd);
}

void AvisarError(Logger& log, std::string_view detalle) {
    TrazaChannel(
        log, kError,
        "* Error al comprobar la disponibilidad del channel manager: " + std::string(detalle));
}

// A push that a stop cut short stays in the journal and runs after the next start: what
// its transport said then is no failure of the channel manager.
bool Aplazado(ServiciosHotel& servicios, Logger& traza) {
    if (!servicios.Envios().Deteniendo()) return false;
    TrazaChannel(traza, kInfo,
                 "* Envío al channel manager aplazado por la parada del servicio; se hará al "
                 "arrancar de nuevo");
    return true;
}

// The push waits for its next try: alone (the queue logs it once per reason), or, for no
// answer, as the channel manager's outage (the queue logs that once for all pushes).
void Esperar(ResultadoEnvio& r, std::string motivo, bool sola) {
    r.reintentar = true;
    r.falla_sola = sola;
    r.motivo = std::move(motivo);
}

// One try of a push, a part at a time (see ResultadoEnvio::seguir): the first part reads
// the settings, the reservation's lines and the free count of each of their nights, on an
// attachment of its own (not one of the calls' pool) that it lets go at once; each other
// part walks a night. It holds one connection handle for its requests.
class IntentoEnvio : public std::enable_shared_from_this<IntentoEnvio> {
  public:
    IntentoEnvio(ServiciosHotel& servicios, std::string clave, bool retener)
        : servicios_(servicios),
          clave_(std::move(clave)),
          traza_(std::make_shared<TrazaEnvio>(servicios.Log(), retener)) {}

    ResultadoEnvio Paso() noexcept;

  private:
    // The part; true while the try has more to do.
    bool Avanzar();
    bool Empezar();
    // The tokens that earlier pushes could not release, before this one asks for its own:
    // an endpoint that still does not answer ends the try with no new token open.
    void LiberarPendientes();
    // Keeps the token whose release got no answer for the next push.
    void GuardarSinLiberar() noexcept;

    ServiciosHotel& servicios_;
    const std::string clave_;
    const std::shared_ptr<TrazaEnvio> traza_;
    // The channel manager's answers and refusals, so the queue can tell that it answered,
    // or refused the push.
    Contestaciones contestaciones_;
    SesionHttp sesion_;
    bool empezado_ = false;
    std::unique_ptr<ChannelManagerClient> client_;
    std::unique_ptr<RecorridoChannel> recorrido_;  // last: it uses the ones above
};

bool IntentoEnvio::Empezar() {
    const std::optional<Envio> envio = LeerClave(clave_);
    if (!envio) {
        AvisarError(*traza_, "envío pendiente no válido: " + clave_);
        return false;
    }
    // Everything the try sends is read first, and the attachment let go before it talks to
    // the channel manager, which may take minutes: neither the calls nor the product's
    // waiting shutdowns of the file wait for it.
    CuentaChannel cuenta;
    std::vector<NochesLinea> lineas;
    {
        db::Attachment bd = db::Attachment::Attach(ParametrosEnvio(servicios_, envio->bd));
        db::TransactionParams solo_lectura;
        solo_lectura.read_only = true;
        db::Transaction tx(bd, solo_lectura);
        if (!HotelConChannel(tx)) return false;
        cuenta = LeerCuentaChannel(tx);
        if (cuenta.tipo_recepcion >= 2) return false;
        lineas = LeerDisponibilidad(tx, envio->reserva);
    }
    ChannelManagerSettings ajustes = LeerAjustesChannel(servicios_.Ini().IniServicio());
    // A stop must not wait out the channel manager's time-outs.
    ajustes.http.cancelar = &servicios_.Envios().Deteniendo();
    ajustes.http.sesion = &sesion_;
    ajustes.contestaciones = &contestaciones_;
    client_ = std::make_unique<ChannelManagerClient>(*traza_, std::move(ajustes));
    // Both addresses are checked before any token is released or taken, so that none is
    // left open where it could not be released.
    client_->ComprobarDirecciones(cuenta.credenciales);
    LiberarPendientes();
    recorrido_ = std::make_unique<RecorridoChannel>(*traza_, *client_, std::move(lineas),
                                                    cuenta.credenciales, cuenta.id_hotel);
    return true;
}

void IntentoEnvio::LiberarPendientes() {
    const std::string endpoint = client_->EndpointUrl();
    std::vector<std::string> tokens = servicios_.TokensChannel().Tomar(endpoint);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        try {
            client_->LiberarToken(tokens[i]);
        } catch (const ChannelSinRespuesta&) {
            for (std::size_t j = i; j < tokens.size(); ++j) {
                servicios_.TokensChannel().Guardar(endpoint, std::move(tokens[j]));
            }
            throw;
        }
    }
}

void IntentoEnvio::GuardarSinLiberar() noexcept {
    try {
        if (recorrido_ && recorrido_->SinLiberar()) {
            servicios_.TokensChannel().Guardar(client_->EndpointUrl(), *recorrido_->SinLiberar());
        }
    } catch (...) {
        // Without memory to keep it, the token expires at the channel manager.
    }
}

bool IntentoEnvio::Avanzar() {
    if (!empezado_) {
        empezado_ = true;
        return Empezar();
    }
    return recorrido_->Paso();
}

// What ends a push and what leaves it waiting is decided here. Only what can never pass
// ends it: a database error that another try would meet again, a journal line that names
// no push. No answer, a refusal of the channel manager (it may have been a token that
// expired, or too many at once, or credentials the administrator will fix), an address
// that cannot be used (the administrator's slip, as wrong credentials are), a database out
// of reach and a want of memory leave it waiting. A stop ends the try at its next part, its
// token released.
ResultadoEnvio IntentoEnvio::Paso() noexcept {
    ResultadoEnvio r;
    try {
        r.traza = [traza = traza_] { traza->Soltar(); };
        try {
            if (empezado_ && servicios_.Envios().Deteniendo()) {
                if (recorrido_) recorrido_->Abandonar();
                Aplazado(servicios_, *traza_);
            } else if (Avanzar()) {
                r.seguir = [self = shared_from_this()] { return self->Paso(); };
                return r;
            } else if (auto rechazo = contestaciones_.rechazo()) {
                Esperar(r, std::move(*rechazo), true);
            }
        } catch (const ChannelSinRespuesta& e) {
            if (!Aplazado(servicios_, *traza_)) Esperar(r, e.what(), false);
        } catch (const ChannelError& e) {
            // Nothing was sent to that address: it tells nothing of the channel manager.
            if (!Aplazado(servicios_, *traza_)) Esperar(r, e.what(), true);
        } catch (const db::DbError& e) {
            // A database out of reach for a while (moved, restarting, locked) must not cost
            // the channels the rooms of the reservation.
            if (!Aplazado(servicios_, *traza_)) {
                if (db::ErrorPasajero(e)) {
                    Esperar(r, e.what(), true);
                } else {
                    AvisarError(*traza_, e.what());
                }
            }
        } catch (const std::bad_alloc&) {
            if (!Aplazado(servicios_, *traza_)) Esperar(r, "memoria insuficiente", true);
        } catch (const std::exception& e) {
            if (!Aplazado(servicios_, *traza_)) AvisarError(*traza_, e.what());
        } catch (...) {
            if (!Aplazado(servicios_, *traza_)) AvisarError(*traza_, "error desconocido");
        }
    } catch (...) {
        // No memory even for the trace: the push waits, and its lines go unwritten.
        Esperar(r, "memoria insuficiente", true);
    }
    GuardarSinLiberar();
    r.contestado = contestaciones_.respuestas() > 0;
    return r;
}

ResultadoEnvio Enviar(ServiciosHotel& servicios, const std::string& clave, bool retener) noexcept {
    std::shared_ptr<IntentoEnvio> intento;
    try {
        intento = std::make_shared<IntentoEnvio>(servicios, clave, retener);
    } catch (...) {
        ResultadoEnvio r;
        Esperar(r, "memoria insuficiente", true);
        return r;
    }
    return intento->Paso();
}

ColaEnvios::Enviar EnviarCon(ServiciosHotel& servicios) {
    return [&servicios](const std::string& clave, bool retener) {
        return Enviar(servicios, clave, retener);
    };
}

// bd: the database's name; none: BD's. Whatever keeps the push out of the journal is
// thrown to the save, which must then fail.
ColaEnvios::Retenido Anotar(ServiciosHotel& servicios, std::optional<std::string> bd,
                            ReservaChannel reserva) {
    std::string clave;
    try {
        clave =
            ClaveEnvio({bd ? std::move(*bd) : servicios.PoolHotel().params().database, reserva});
    } catch (const std::exception& e) {
        // No hotel database: there is no save of it to push.
        AvisarError(servicios.Log(), e.what());
        return {};
    }
    return servicios.Envios().Anotar(clave, EnviarCon(servicios));
}

}  // namespace

ColaEnvios::Retenido AnotarEnvio(ServiciosHotel& servicios, int reserva, bool provisional) {
    if (reserva == 0) return {};
    return Anotar(servicios, std::nullopt, {reserva, provisional});
}

ColaEnvios::Retenido AnotarEnvio(ServiciosHotel& servicios, const db::ConnectParams& bd,
                                 int reserva) {
    if (reserva == 0) return {};
    return Anotar(servicios, bd.database, {reserva, false});
}

void ReanudarEnvios(ServiciosHotel& servicios) {
    servicios.Envios().Reanudar(EnviarCon(servicios));
}

}  // namespace vivi::channel
