#pragma once

#include <stdexcept>
#include <string>

namespace vivi {

// The application-server framework's connection error: a code and a message.
class TDBXError : public std::runtime_error {
  public:
    TDBXError(int code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    int ErrorCode() const { return code_; }

  private:
    int code_;
};

}  // namespace vivi
