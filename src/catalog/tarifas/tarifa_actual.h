#pragma once

#include <string>
#include <vector>

#include "core/time/datetime.h"

namespace vivi::db {
class Transaction;
}

namespace vivi::catalog {

// An advanced rate with its terms and restrictions, as a session keeps it between its calls
// (LlamadaDe(ctx).Sesion().State<TarifaActual>()). A limit of 0 or below restricts nothing;
// an empty list covers everything.
struct TarifaActual {
    int Codigo = 0;  // the code last loaded, whether or not a rate row was found
    std::string Nombre;
    bool IvaIncluido = false;
    bool Activa = false;
    bool PreciosPersona = false;
    bool Reembolsable = false;
    int Alternativa = 0;  // below 1: none
    int DiasAntelacionDto = 0;
    int DiasAntelacion = 0;
    int MinNoches = 0;
    int MaxNoches = 0;
    int MinNinos = 0;
    int MaxNinos = 0;
    int MinAdultos = 0;
    int MaxAdultos = 0;
    int PlazoAnulacion = 0;
    TDateTime FechaIni = 0;  // integer part 0 or less: not set
    TDateTime FechaFin = 0;
    double DtoAntelacion = 0;
    double Deposito = 0;
    double ImporteAnulacion = 0;
    std::vector<std::string> ListaDiasSemana;  // "LU" ... "DO", in week order
    std::vector<std::string> ListaTiposHab;
    std::vector<std::string> ListaRegimenes;
};

// Replaces the whole rate by the one with that code. Every term starts cleared, so a code
// without a rate row, or a rate without restrictions, never inherits the terms of the
// rate loaded before it.
void CargarTarifa(db::Transaction& tx, int CodTarifa, TarifaActual& tarifa);

// One booked room's stay as the rate rules see it.
struct EstanciaTarifa {
    std::string TipoHab;
    std::string Regimen;
    TDateTime fIn = 0;
    TDateTime fOut = 0;
    int NumNinos = 0;
    int NumAdultos = 0;
    TDateTime FechaReserva = 0;
};

// Whether the rate may price the night Noche of the stay. Validity and week day decide
// night by night; advance, length of stay, types and guests decide for the whole stay.
bool TarifaAplicable(const TarifaActual& tarifa, TDateTime Noche, const EstanciaTarifa& estancia);

// Whole days between two date-times, truncated toward zero.
int DiasEntre(TDateTime desde, TDateTime hasta);

}  // namespace vivi::catalog
