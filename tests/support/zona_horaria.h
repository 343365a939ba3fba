#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vivi::test {

// The rules of Europe/Madrid as a POSIX TZ value (no zone database needed): summer time from
// the last Sunday of March at 02:00 to the last Sunday of October at 03:00.
inline constexpr const char* kReglasMadrid = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets this process's zone (TZ) for the object's life, then puts back the one it had. The
// embedded database engine reads its clock in it too.
class ZonaHoraria {
  public:
    explicit ZonaHoraria(const std::string& tz);
    ~ZonaHoraria();
    ZonaHoraria(const ZonaHoraria&) = delete;
    ZonaHoraria& operator=(const ZonaHoraria&) = delete;

  private:
    std::optional<std::string> antes_;
};

// A TZ value without summer time whose clocks read about hora:minuto now.
std::string ZonaQueMarca(int hora, int minuto);

// A TZ value whose clocks went forward an hour `hace` ago (about noon, standard time).
std::string ZonaQueAdelanto(std::chrono::seconds hace);

}  // namespace vivi::test
