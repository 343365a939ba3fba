/*
 * Runs a private io_context until the first SIGTERM or SIGINT, whose handler stops it so run()
 * returns.
 */
#include "core/app/signals.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>

namespace vivi {

void WaitForStopSignal() {
    boost::asio::io_context io;
    boost::asio::signal_set signals(io, SIGTERM, SIGINT);
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    io.run();
}

}  // namespace vivi
