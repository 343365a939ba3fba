#include "catalog/metodos_tarifas.h"

#include <string>

#include "catalog/forms/respuesta_json.h"
#include "catalog/tarifas/datos_tarifa.h"
#include "catalog/tarifas/precio_estancia.h"
#include "core/service/limite_noches.h"
#include "core/service/llamada.h"

namespace vivi::catalog {
namespace {

using http::CallContext;
using http::DateTimeArg;

// Amounts of these methods are written with the call's own separator.
constexpr FormatoNumeros kFormato{};

enum class FormaPrecio { kTexto, kJSON };

// The published price methods all take the same sixteen arguments. The supplement flags
// and Cant_Nino are part of the booking engine's call but change no amount: every
// supplement is priced whether asked for or not.
std::string PrecioEstancia(CallContext& ctx, const std::string& TipoHab, const std::string& Regimen,
                           DateTimeArg fIn, DateTimeArg fOut, int NumNinos, int NumAdultos,
                           int CodTarifa, DateTimeArg FechaReserva, bool con_iva,
                           FormaPrecio forma) {
    Llamada& l = LlamadaDe(ctx);
    LimitarNochesConsulta(l.Ini(), fIn.value, fOut.value);
    TarifaActual& tarifa = TarifaDeSesion(ctx);
    CargarTarifa(l.Tx(), CodTarifa, tarifa);
    const EstanciaTarifa estancia{TipoHab,  Regimen,    fIn.value,         fOut.value,
                                  NumNinos, NumAdultos, FechaReserva.value};
    const PreciosDetalle precios = CalcularPrecioDetalle(l.Tx(), tarifa, estancia, con_iva);
    return forma == FormaPrecio::kTexto ? TextoPreciosDetalle(precios, kFormato)
                                        : JSONPreciosDetalle(precios, kFormato);
}

// One published method per VAT rule and form, with the booking engine's argument list.
template <bool kConIVA, FormaPrecio kForma>
std::string MetodoPrecio(CallContext& ctx, std::string TipoHab, std::string Regimen,
                         DateTimeArg fIn, DateTimeArg fOut, std::string /*supletorio*/,
                         std::string /*usoind*/, std::string /*cuna*/, std::string /*mascota*/,
                         std::string /*tercer*/, std::string /*cuarto*/, std::string /*nino*/,
                         int /*Cant_Nino*/, int NumNinos, int NumAdultos, int CodTarifa,
                         DateTimeArg FechaReserva) {
    return PrecioEstancia(ctx, TipoHab, Regimen, fIn, fOut, NumNinos, NumAdultos, CodTarifa,
                          FechaReserva, kConIVA, kForma);
}

http::StringList GetDatosTarifa(CallContext& ctx, int CodigoTarifa) {
    TarifaActual& tarifa = TarifaDeSesion(ctx);
    CargarTarifa(LlamadaDe(ctx).Tx(), CodigoTarifa, tarifa);
    return {LineasDatosTarifa(tarifa, kFormato)};
}

std::string GetDatosTarifaJSON(CallContext& ctx, int CodigoTarifa) {
    TarifaActual& tarifa = TarifaDeSesion(ctx);
    CargarTarifa(LlamadaDe(ctx).Tx(), CodigoTarifa, tarifa);
    return RespuestaJSON("DATOS_TARIFA")
        .Agregar(ObjetoDatosTarifa(CodigoTarifa, tarifa, kFormato))
        .Str();
}

}  // namespace

TarifaActual& TarifaDeSesion(CallContext& ctx) {
    return LlamadaDe(ctx).Sesion().State<TarifaActual>();
}

void RegistrarMetodosTarifas(http::MethodTable& t) {
    // Base: without VAT; final: with VAT.
    t.AddReadOnly("CalcularPrecioBaseDetalle", &MetodoPrecio<false, FormaPrecio::kTexto>);
    t.AddReadOnly("CalcularPrecioBaseDetalleJSON", &MetodoPrecio<false, FormaPrecio::kJSON>);
    t.AddReadOnly("CalcularPrecioFinalDetalle", &MetodoPrecio<true, FormaPrecio::kTexto>);
    t.AddReadOnly("CalcularPrecioFinalDetalleJSON", &MetodoPrecio<true, FormaPrecio::kJSON>);
    t.AddReadOnly("GetDatosTarifa", &GetDatosTarifa);
    t.AddReadOnly("GetDatosTarifaJSON", &GetDatosTarifaJSON);
}

}  // namespace vivi::catalog
