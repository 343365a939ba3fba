#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/http/refusal_tally.h"

namespace vivi::http {

// Connections that a rule closed, told once a minute per client address with their number
// (see RefusalTally) rather than once each: a flood would otherwise write a line per
// connection. The counts of minutes not yet over are told at Close. Add and Close may come
// from any thread; `tell` runs on a thread of the io_context, one call at a time.
class RefusalReport : public std::enable_shared_from_this<RefusalReport> {
  public:
    // The address as the rule counts it (ClaveDireccion; "" for addresses beyond those
    // counted at once) and how many of its connections were closed.
    using Tell = std::function<void(const std::string& address, std::uint64_t closed)>;

    RefusalReport(boost::asio::io_context& ioc, Tell tell,
                  RefusalTally::Clock::duration minute = RefusalTally::kMinute);

    void Add(std::string address);
    // Tells what is left; what comes after is not counted (the server is stopping).
    void Close();

  private:
    void ReportLater();
    void Report(const std::vector<RefusalTally::Count>& counts) const;

    const Tell tell_;
    boost::asio::strand<boost::asio::io_context::executor_type> strand_;
    // On the strand:
    RefusalTally tally_;
    boost::asio::steady_timer timer_;
    bool closed_ = false;
};

}  // namespace vivi::http
