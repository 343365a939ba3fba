#pragma once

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

  private:
    int fd_ = -1;
    int puerto_ = 0;
};

}  // namespace vivi::test
