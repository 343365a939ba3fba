/*
 * Turns a loaded rate's booking conditions into two outputs: a list of eighteen text values, and a
 * JSON object with the same values under named keys plus the rate code and name. Both outputs
 * build the week days, room types and board types with the same joining helpers, so those three
 * fields read the same in either one.
 */
#include "catalog/tarifas/datos_tarifa.h"

namespace vivi::catalog {
namespace {

// Joins the items with the separator between them, never before the first or after the last. An
// empty list gives an empty text and one item gives itself; for example {"DOB","IND"} joined with
// "--" gives "DOB--IND".
std::string Unidos(const std::vector<std::string>& lista, std::string_view separador) {
    std::string texto;
    for (size_t i = 0; i < lista.size(); ++i) {
        if (i > 0) texto += separador;
        texto += lista[i];
    }
    return texto;
}

// Monday to Friday is "LUMAMIJUVI".
std::string DiasSemana(const TarifaActual& t) { return Unidos(t.ListaDiasSemana, ""); }
std::string TiposHab(const TarifaActual& t) { return Unidos(t.ListaTiposHab, "--"); }
std::string Regimenes(const TarifaActual& t) { return Unidos(t.ListaRegimenes, "--"); }

}  // namespace

// The position of each value carries its meaning. The values follow the JSON keys of
// ObjetoDatosTarifa from DIAS_ANTELACION_DTO to DEPOSITO, so inserting or reordering a line shifts
// every line after it.
std::vector<std::string> LineasDatosTarifa(const TarifaActual& t, FormatoNumeros formato) {
    return {
        FormatoEntero(t.DiasAntelacionDto),
        FormatoImporteRegistro(t.DtoAntelacion, formato),
        FormatoEntero(t.DiasAntelacion),
        FormatoEntero(t.MinNoches),
        FormatoEntero(t.MaxNoches),
        FormatoEntero(t.MinNinos),
        FormatoEntero(t.MaxNinos),
        FormatoEntero(t.MinAdultos),
        FormatoEntero(t.MaxAdultos),
        FormatoFechaRegistro(t.FechaIni),
        FormatoFechaRegistro(t.FechaFin),
        DiasSemana(t),
        TiposHab(t),
        Regimenes(t),
        std::string(FormatoIndicador(t.Reembolsable)),
        FormatoEntero(t.PlazoAnulacion),
        FormatoImporteRegistro(t.ImporteAnulacion, formato),
        FormatoImporteRegistro(t.Deposito, formato),
    };
}

ObjetoJSON ObjetoDatosTarifa(int CodigoTarifa, const TarifaActual& t, FormatoNumeros formato) {
    ObjetoJSON o(formato);
    o.Entero("TARIFA_", CodigoTarifa)
        .Texto("NOMBRE_TARIFA", t.Nombre)
        .Entero("DIAS_ANTELACION_DTO", t.DiasAntelacionDto)
        .Importe("DTO_ANTELACION", t.DtoAntelacion)
        .Entero("DIAS_ANTELACION_RESERVA", t.DiasAntelacion)
        .Entero("MINIMO_NOCHES", t.MinNoches)
        .Entero("MAXIMO_NOCHES", t.MaxNoches)
        .Entero("MINIMO_NINOS", t.MinNinos)
        .Entero("MAXIMO_NINOS", t.MaxNinos)
        .Entero("MINIMO_ADULTOS", t.MinAdultos)
        .Entero("MAXIMO_ADULTOS", t.MaxAdultos)
        .Fecha("INICIO_VIGENCIA", t.FechaIni)
        .Fecha("FIN_VIGENCIA", t.FechaFin)
        .Texto("DIAS_SEMANA", DiasSemana(t))
        .Texto("TIPOS_HABITACIONES", TiposHab(t))
        .Texto("REGIMENES", Regimenes(t))
        .Indicador("REEMBOLSABLE", t.Reembolsable)
        .Entero("PLAZO_CANCELACION", t.PlazoAnulacion)
        .Importe("IMPORTE_CANCELACION", t.ImporteAnulacion)
        .Importe("DEPOSITO", t.Deposito);
    return o;
}

}  // namespace vivi::catalog
