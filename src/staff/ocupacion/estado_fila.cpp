/*
 * Derives a board row's display state from its reservation flags and maps that state to the
 * hotel's configured cell and letter colours. CalcularEstadoFila builds a base letter from the
 * occupancy and the reservation type, then lets a channel-manager id and then the invoiced flag
 * override it in that order. ColoresDeEstado reads the colour pair for the result from
 * TConfiguracion.
 */
#include "staff/ocupacion/estado_fila.h"

#include "core/config/configuracion.h"

namespace vivi::staff {
namespace {

// A reservation's own state: confirmed, else possible, else just booked.
std::string EstadoReserva(const FlagsFila& f) {
    // Confirmed wins over possible: a row with both flags "S" gets "K".
    if (f.confirmada == "S") return "K";
    if (f.posible == "S") return "W";
    return "R";
}

std::string EstadoPorOcupacion(const FlagsFila& f) {
    // With a NULL occupancy, a type "R" row takes its reservation state and any other type is used
    // as the letter itself.
    if (!f.habOcupada) return f.tipoReserva == "R" ? EstadoReserva(f) : f.tipoReserva;
    // The order decides: type "F" first, then an occupancy of "R", then a block. A block row reads
    // HAB_OCUPADA as '' (not NULL), so it reaches the "B" test; any other occupancy letter, such
    // as "O", is used as it is.
    if (f.tipoReserva == "F") return "F";
    if (*f.habOcupada == "R") return EstadoReserva(f);
    if (f.tipoReserva == "B") return "B";
    return *f.habOcupada;
}

}  // namespace

EstadoFila CalcularEstadoFila(const FlagsFila& f) {
    EstadoFila e{EstadoPorOcupacion(f)};
    // A channel id other than empty or "0" overrides the base state: occupied gives "O", confirmed
    // gives "K", and anything else gives the channel state with no letter.
    if (!f.idReservaChannel.empty() && f.idReservaChannel != "0") {
        if (f.habOcupada == "O") {
            e = {"O"};
        } else if (f.confirmada == "S") {
            e = {"K"};
        } else {
            e = {"", true};
        }
    }
    // Invoiced overrides everything, the channel state included, since the assignment also resets
    // channel to false.
    if (f.facturada == "S") e = {"F"};
    return e;
}

std::optional<ColoresEstado> ColoresDeEstado(const TConfiguracion& c, const EstadoFila& e) {
    // The channel state is tested first because its letter is empty; any letter not listed below
    // gets no colours.
    if (e.channel) return ColoresEstado{c.ColorCeldaChannel, c.ColorLetraChannel};
    if (e.letra == "K") return ColoresEstado{c.ColorRConfirmada, c.ColorLetraRConfirmada};
    if (e.letra == "R") return ColoresEstado{c.ColorRNoConfirmada, c.ColorLetraRNoConfirmada};
    if (e.letra == "W") return ColoresEstado{c.ColorRPosible, c.ColorLetraRPosible};
    if (e.letra == "C") return ColoresEstado{c.ColorRCupo, c.ColorLetraRCupo};
    if (e.letra == "O") return ColoresEstado{c.ColorROcupada, c.ColorLetraROcupada};
    if (e.letra == "P") return ColoresEstado{c.ColorRCupoOcupada, c.ColorLetraRCupoOcupada};
    if (e.letra == "F") return ColoresEstado{c.ColorRFacturada, c.ColorLetraRFacturada};
    if (e.letra == "B") return ColoresEstado{c.ColorHBloqueada, c.ColorLetraHBloqueada};
    return std::nullopt;
}

}  // namespace vivi::staff
