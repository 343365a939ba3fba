// The staff app's reservation record and the room check's reduced record, read from the
// JSON the app sends.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog/forms/lectura.h"
#include "core/http/values.h"
#include "staff/marco/error_mobile.h"
#include "staff/reservas/datos_reserva.h"

namespace {

using vivi::http::Json;

// Aborting instead of throwing turns a broken expectation into a crash the fuzzer records. This
// holds even inside the try blocks below, which catch only ErrorMobile and ErrorConversion.
void Comprobar(bool condicion) {
    if (!condicion) std::abort();
}

// A date read from "yyyy-mm-dd" is a whole day of a calendar year.
void ComprobarFecha(vivi::TDateTime fecha) {
    // Requiring a finite whole number rules out NaN, infinities and any fraction of a day.
    Comprobar(std::isfinite(fecha) && fecha == std::floor(fecha));
    Comprobar(fecha >= vivi::EncodeDate(1, 1, 1) && fecha <= vivi::EncodeDate(9999, 12, 31));
}

// Only NaN is refused here; an infinite amount passes.
void ComprobarImporte(double importe) { Comprobar(!std::isnan(importe)); }

void LeerCompleta(const Json& datos) {
    try {
        const vivi::staff::DatosReserva d = vivi::staff::LeerDatosReserva(datos);
        ComprobarFecha(d.cabecera.estancia.FECHAIN);
        ComprobarFecha(d.cabecera.estancia.FECHAOUT);
        ComprobarImporte(d.cabecera.DEPOSITO);
        // The reader must keep one room per element of the input's HABITACIONES array, none
        // dropped or added.
        Comprobar(d.habitaciones.size() == datos.at("HABITACIONES").size());
        for (const auto& dep : d.depositos) {
            ComprobarFecha(dep.FECHA);
            ComprobarImporte(dep.IMPORTE);
        }
        for (const auto& h : d.habitaciones) {
            ComprobarFecha(h.FECHA_ENTRADA);
            ComprobarFecha(h.FECHA_SALIDA);
            ComprobarImporte(h.PRECIO);
            (void)h.NDIAS();
            for (const auto& p : h.PRECIOS_DIA) {
                ComprobarFecha(p.DIA);
                ComprobarImporte(p.PRECIO);
            }
        }
        (void)d.PropagarCambios();
    } catch (const vivi::staff::ErrorMobile&) {
    } catch (const vivi::catalog::ErrorConversion&) {
    }
}

void LeerReducida(const Json& datos) {
    try {
        const auto r = vivi::staff::LeerHabitacionesReserva(datos);
        for (const Json* h : r.habitaciones) {
            // Every pointer the reduced reader hands back must point at a JSON object.
            Comprobar(h->is_object());
            // Errors are caught per room, so one bad room does not stop the remaining rooms from
            // being read.
            try {
                const auto e = vivi::staff::LeerEstanciaHabitacion(*h);
                ComprobarFecha(e.FECHA_ENTRADA);
                ComprobarFecha(e.FECHA_SALIDA);
            } catch (const vivi::staff::ErrorMobile&) {
            } catch (const vivi::catalog::ErrorConversion&) {
            }
        }
    } catch (const vivi::staff::ErrorMobile&) {
    } catch (const vivi::catalog::ErrorConversion&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view texto(reinterpret_cast<const char*>(data), size);
    // With exceptions off (third argument false), text that is not JSON gives a discarded value,
    // and the run ends with nothing read.
    const Json datos = Json::parse(texto, nullptr, false);
    if (datos.is_discarded()) return 0;
    // Both readers get the same document, so one input exercises the full record and the reduced
    // record.
    LeerCompleta(datos);
    LeerReducida(datos);
    return 0;
}
