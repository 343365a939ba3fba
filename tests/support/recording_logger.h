/*
 * Keeps every log call in memory, service and channel messages in two lists, with each append and
 * each read under one mutex so several threads may log at once.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/logger.h"

namespace vivi::test {

// A Logger that keeps every line in memory, for tests that check what was logged.
class RecordingLogger : public Logger {
  public:
    struct Line {
        std::uint8_t nivel;
        std::string texto;
        // Defaulted equality lets a test compare a whole vector with the expected lines.
        bool operator==(const Line&) const = default;
        friend std::ostream& operator<<(std::ostream& os, const Line& l) {
            // The cast prints the level as a number; a uint8_t would otherwise stream as a
            // character.
            return os << int(l.nivel) << " \"" << l.texto << "\"";
        }
    };

    void EscribirLog(std::uint8_t nivel, std::string_view mensaje) override {
        std::lock_guard lock(mu_);
        service_.push_back({nivel, std::string(mensaje)});
    }
    void EscribirLogChannel(std::uint8_t nivel, std::string_view mensaje) override {
        std::lock_guard lock(mu_);
        channel_.push_back({nivel, std::string(mensaje)});
    }

    // Returns a copy made under the lock, a snapshot the caller can read while others keep
    // logging.
    std::vector<Line> service() const {
        std::lock_guard lock(mu_);
        return service_;
    }
    std::vector<Line> channel() const {
        std::lock_guard lock(mu_);
        return channel_;
    }

  private:
    mutable std::mutex mu_;
    std::vector<Line> service_;
    std::vector<Line> channel_;
};

}  // namespace vivi::test
