#pragma once

namespace vivi::test {

// A TCP port of the loopback interface that was free a moment ago.
int PuertoLibre();

// A socket of this process on a loopback port (`puerto`, or a free one for 0): bound alone,
// as a client's connection or a server about to listen holds it, or listening.
class PuertoTomado {
  public:
    explicit PuertoTomado(bool escuchando, int puerto = 0);
    ~PuertoTomado();
    PuertoTomado(const PuertoTomado&) = delete;
    PuertoTomado& operator=(const PuertoTomado&) = delete;
    // False when the port could not be taken (another socket holds it still).
    bool tomado() const { return puerto_ != 0; }
    int puerto() const { return puerto_; }

  private:
    int fd_;
    int puerto_ = 0;
};

}  // namespace vivi::test
