#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace vivi {

// A repeating timer on an io_context, in the manner of the product's timer component:
// it fires every Interval while Enabled; an interval of 0 never fires. Not thread-safe:
// set it up and use it on the thread that runs the io_context.
class TimerPeriodico {
  public:
    explicit TimerPeriodico(boost::asio::io_context& io) : timer_(io) {}
    ~TimerPeriodico() { timer_.cancel(); }
    TimerPeriodico(const TimerPeriodico&) = delete;
    TimerPeriodico& operator=(const TimerPeriodico&) = delete;

    std::function<void()> OnTimer;

    void SetInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds Interval() const { return interval_; }
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

  private:
    void Programar();

    boost::asio::steady_timer timer_;
    std::chrono::milliseconds interval_{0};
    bool enabled_ = false;
    // Changes with every re-arm, so a wait that a later setting cancelled does nothing.
    unsigned generacion_ = 0;
};

}  // namespace vivi
