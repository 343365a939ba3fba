/*
 * Every change of setting re-arms through Programar, which bumps the generation so that any wait
 * still pending does nothing.
 */
#include "core/app/timer_periodico.h"

namespace vivi {

void TimerPeriodico::SetInterval(std::chrono::milliseconds interval) {
    interval_ = interval;
    Programar();
}

void TimerPeriodico::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Programar();
}

void TimerPeriodico::Programar() {
    const unsigned gen = ++generacion_;
    timer_.cancel();
    if (!enabled_ || interval_.count() <= 0) return;
    timer_.expires_after(interval_);
    timer_.async_wait([this, gen](const boost::system::error_code& ec) {
        if (ec || gen != generacion_) return;
        // Re-arming before OnTimer runs lets the callback change the interval or disable the
        // timer, and its setting wins.
        Programar();
        if (OnTimer) OnTimer();
    });
}

}  // namespace vivi
