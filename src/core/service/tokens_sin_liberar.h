#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vivi {

// The channel manager's tokens that a push could not release (the endpoint did not answer
// its release_token), by the endpoint's address. The next push to that endpoint releases
// them before it asks for a token of its own, so while the endpoint is down and the
// token's address answers, the tries leave one token open, not one each. Thread-safe.
class TokensSinLiberar {
  public:
    // The most kept: past it the oldest is forgotten (it expires at the channel manager).
    static constexpr std::size_t kMaximo = 64;

    void Guardar(const std::string& endpoint, std::string token);
    // Those of the endpoint, which are no longer kept.
    std::vector<std::string> Tomar(const std::string& endpoint);

  private:
    std::mutex mu_;
    std::map<std::string, std::vector<std::string>> tokens_;
};

}  // namespace vivi
