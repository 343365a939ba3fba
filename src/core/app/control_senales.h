#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <functional>

namespace vivi {

// The service's controls by signal, delivered on the io_context's thread: SIGTERM and
// SIGINT stop, SIGUSR1 pauses, SIGUSR2 continues.
class ControlSenales {
  public:
    struct Acciones {
        std::function<void()> Detener;
        std::function<void()> Pausar;
        std::function<void()> Continuar;
    };

    ControlSenales(boost::asio::io_context& io, Acciones acciones);
    ControlSenales(const ControlSenales&) = delete;
    ControlSenales& operator=(const ControlSenales&) = delete;

  private:
    void Esperar();

    boost::asio::signal_set senales_;
    Acciones acciones_;
};

}  // namespace vivi
