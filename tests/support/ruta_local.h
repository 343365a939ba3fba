#pragma once

#include <string>

namespace vivi::test {

// An IPv6 range routed to the loopback for the life of the object, so that a test can
// call the service from many addresses of one host's /64 (its client binds to them with
// IP_FREEBIND, see HttpsRequest::local_address) while every packet stays on this machine.
// The route is taken away at the end. A machine that refuses it (no IPv6, no right to
// change routes, no `ip`) leaves Motivo() saying why, and the test is skipped.
class RutaLocal {
  public:
    // `prefijo` as "2001:db8:77:a::/64": a documentation range, never a real network.
    explicit RutaLocal(std::string prefijo);
    ~RutaLocal();
    RutaLocal(const RutaLocal&) = delete;
    RutaLocal& operator=(const RutaLocal&) = delete;

    bool Lista() const { return motivo_.empty(); }
    const std::string& Motivo() const { return motivo_; }

  private:
    const std::string prefijo_;
    bool puesta_ = false;
    std::string motivo_;
};

}  // namespace vivi::test
