#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vivi {

enum class TWorkMode { wmRead, wmWrite };

// The update window's download client: an HTTP(S) GET into memory that reports its
// progress through events and that a handler of those events can cut off. It follows no
// redirects. Used from one thread; Disconnect is meant to be called from inside an event.
class TIdHTTPDescarga {
  public:
    // Start of the body with its announced size (0 when unknown), bytes so far, the end.
    std::function<void(TWorkMode, std::int64_t)> OnWorkBegin;
    std::function<void(TWorkMode, std::int64_t)> OnWork;
    std::function<void(TWorkMode)> OnWorkEnd;

    // Installers over HTTPS are fetched only from a server whose certificate verifies;
    // CaFile adds a trust anchor (empty: the system's).
    std::string CaFile;

    // The whole body of a 2xx answer. Throws std::runtime_error when the server is not
    // reached, answers with an error status, or the transfer breaks off or is cut off.
    std::string Get(const std::string& url);
    // Cuts the transfer in progress; nothing when none runs.
    void Disconnect();
    bool Connected() const { return conectado_; }

  private:
    friend struct DescargaEnCurso;
    bool conectado_ = false;
    bool cortar_ = false;
};

}  // namespace vivi
