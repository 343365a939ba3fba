/*
 * Splits a reservation's detail list into its bracketed groups and reads each group into a
 * DetalleReserva with CorteCampos. The last amount takes the whole rest of the group.
 */
#include "webres/records/detalles_reserva.h"

#include <algorithm>

#include "catalog/forms/lectura.h"
#include "webres/records/corte_campos.h"

namespace vivi::webres {
std::vector<std::string_view> DividirDetallesReserva(std::string_view lista) {
    std::vector<std::string_view> grupos;
    std::string_view resto = lista;
    while (!resto.empty()) {
        const size_t cierre = resto.find(']');
        if (cierre == std::string_view::npos) {
            throw catalog::ErrorConversion(
                "Detalles de reserva incompletos: el último grupo no se cierra con ']'");
        }
        // This skips the group's first character (normally "["), measured as one UTF-8 character.
        // The min keeps the start from passing the "]", so a bare "]" gives an empty group rather
        // than an inverted one. For example, "[a--b]" gives "a--b".
        const size_t inicio = std::min(cierre, LargoPrimerCaracter(resto));
        grupos.push_back(resto.substr(inicio, cierre - inicio));
        resto.remove_prefix(cierre + 1);
    }
    return grupos;
}

DetalleReserva LeerDetalleReserva(std::string_view grupo, catalog::FormatoNumeros formato) {
    CorteCampos corte(grupo);
    DetalleReserva d;
    d.habitacion_o_tipo = corte.Texto();
    d.regimen = corte.Texto();
    d.fecha_in = corte.Fecha();
    d.fecha_out = corte.Fecha();
    d.supletorio = corte.Indicador();
    d.uso_individual = corte.Indicador();
    d.cuna = corte.Indicador();
    d.mascota = corte.Indicador();
    d.tercer_huesped = corte.Indicador();
    d.cuarto_huesped = corte.Indicador();
    d.nino = corte.Indicador();
    d.cant_sup_nino = corte.Entero();
    d.comensales = corte.Entero();
    d.num_ninos = corte.Entero();
    d.num_adultos = corte.Entero();
    d.precio = corte.Importe(formato);
    d.pr_supletorio = corte.Importe(formato);
    d.pr_usoind = corte.Importe(formato);
    d.pr_cuna = corte.Importe(formato);
    d.pr_mascota = corte.Importe(formato);
    d.pr_3h = corte.Importe(formato);
    d.pr_4h = corte.Importe(formato);
    // PR_NINO is read from the uncut rest, so any trailing "--" or further text becomes part of
    // that amount's text.
    const std::string_view nino = corte.Resto();
    d.pr_nino = nino.empty() ? 0 : catalog::LeerImporte(nino, formato);
    return d;
}

}  // namespace vivi::webres
