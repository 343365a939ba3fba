/*
 * Batches refused addresses on one strand. Add counts each address in a RefusalTally and arms the
 * timer when the tally was empty. The timer reports the counts whose minute has ended and re-arms
 * while any remain. Close reports every pending count and makes later Adds do nothing.
 */
#include "core/http/refusal_report.h"

#include <boost/asio/post.hpp>

namespace vivi::http {

RefusalReport::RefusalReport(boost::asio::io_context& ioc, Tell tell,
                             RefusalTally::Clock::duration minute)
    : tell_(std::move(tell)),
      strand_(boost::asio::make_strand(ioc)),
      tally_(minute),
      timer_(strand_) {}

void RefusalReport::Add(std::string address) {
    boost::asio::post(strand_, [self = shared_from_this(), address = std::move(address)] {
        if (self->closed_) return;
        // Only an Add into an empty tally arms the timer; later Adds rely on the wait already
        // armed, which re-arms itself.
        const bool waiting = !self->tally_.empty();
        self->tally_.Add(address, RefusalTally::Clock::now());
        if (!waiting) self->ReportLater();
    });
}

void RefusalReport::Close() {
    boost::asio::post(strand_, [self = shared_from_this()] {
        self->closed_ = true;
        // The cancelled wait returns with an error and reports nothing, so TakeAll here is the
        // only report of the unfinished minutes.
        self->timer_.cancel();
        self->Report(self->tally_.TakeAll());
    });
}

void RefusalReport::ReportLater() {
    timer_.expires_at(tally_.NextEnd());
    timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (ec || self->closed_) return;
        self->Report(self->tally_.TakeEnded(RefusalTally::Clock::now()));
        if (!self->tally_.empty()) self->ReportLater();
    });
}

void RefusalReport::Report(const std::vector<RefusalTally::Count>& counts) const {
    for (const auto& c : counts) {
        // A throw from tell_ is swallowed for each count, so one failure neither drops the
        // remaining counts nor escapes into the strand's handler.
        try {
            tell_(c.address, c.refused);
        } catch (...) {
            // It only logs; the server goes on.
        }
    }
}

}  // namespace vivi::http
