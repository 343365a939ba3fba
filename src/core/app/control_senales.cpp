/*
 * Turns signals into the caller's actions on the io_context's thread: each SIGUSR1 or SIGUSR2 runs
 * its action and then arms the single wait again, while SIGTERM or SIGINT runs Detener and ends
 * the chain. An action left empty is skipped.
 */
#include "core/app/control_senales.h"

#include <csignal>

namespace vivi {

ControlSenales::ControlSenales(boost::asio::io_context& io, Acciones acciones)
    : senales_(io, SIGTERM, SIGINT), acciones_(std::move(acciones)) {
    senales_.add(SIGUSR1);
    senales_.add(SIGUSR2);
    Esperar();
}

void ControlSenales::Esperar() {
    senales_.async_wait([this](const boost::system::error_code& ec, int senal) {
        // An error, such as a wait cancelled with the signal_set, arms nothing further.
        if (ec) return;
        switch (senal) {
            case SIGUSR1:
                if (acciones_.Pausar) acciones_.Pausar();
                break;
            case SIGUSR2:
                if (acciones_.Continuar) acciones_.Continuar();
                break;
            default:
                if (acciones_.Detener) acciones_.Detener();
                return;  // nothing more to wait for
        }
        Esperar();
    });
}

}  // namespace vivi
