#pragma once

#include <optional>
#include <string>

namespace vivi {
class TConfiguracion;
}

namespace vivi::staff {

// The flags of one board row that decide how the app paints it (texts as read; a NULL
// other than HAB_OCUPADA's reads as the empty text).
struct FlagsFila {
    std::optional<std::string> habOcupada;
    std::string tipoReserva;
    std::string confirmada;
    std::string posible;
    std::string idReservaChannel;
    std::string facturada;
};

// The state of a row: a one-letter state, or the state of a reservation that came from
// the channel manager, which has no letter of its own.
struct EstadoFila {
    std::string letra;
    bool channel = false;
    bool operator==(const EstadoFila&) const = default;
};

EstadoFila CalcularEstadoFila(const FlagsFila& f);

struct ColoresEstado {
    int color = 0;
    int texto = 0;
};

// The hotel's colours of a state; none for a letter that the board does not paint.
std::optional<ColoresEstado> ColoresDeEstado(const TConfiguracion& c, const EstadoFila& e);

}  // namespace vivi::staff
