#pragma once

#include <vector>

namespace vivi::test {

// A loopback TCP port that takes connections and never answers, as a server that hangs
// or a network that drops packets does. The kernel completes the connections; nobody
// reads them.
class ServidorMudo {
  public:
    ServidorMudo();
    ~ServidorMudo();
    ServidorMudo(const ServidorMudo&) = delete;
    ServidorMudo& operator=(const ServidorMudo&) = delete;

    int puerto() const { return puerto_; }

    // How many connections have reached it so far. Those it counts it holds open, still
    // unanswered, until it goes. From one thread at a time.
    int Recibidas();

  private:
    int fd_ = -1;
    int puerto_ = 0;
    std::vector<int> recibidas_;
};

}  // namespace vivi::test
