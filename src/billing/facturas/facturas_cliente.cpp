/*
 * Renders a customer's invoices, as LeerFacturasCliente reads them, in two shapes. The text shape
 * is one line per invoice built from RegistroTexto records. The JSON shape is one array per
 * invoice: a header object first, then one object per line. The Agregar overloads choose the
 * writer method from each value's Formato, so both shapes share the field tables.
 */
#include "billing/facturas/facturas_cliente.h"

#include "billing/facturas/facturas_listadas.h"
#include "catalog/forms/registro_texto.h"
#include "catalog/forms/respuesta_json.h"
#include "core/service/llamada.h"
#include "core/time/datetime.h"

namespace vivi::billing {
namespace {

using catalog::FormatoNumeros;

// Amounts of these lists are written with the call's own separator.
constexpr FormatoNumeros kFormato{};

void Agregar(catalog::RegistroTexto& r, const ValorListado& v) {
    // Only the member named by the value's format is read. Leer fills just that one and leaves the
    // others at their defaults.
    switch (v.formato) {
        case Formato::kTexto:
            r.Texto(v.texto);
            break;
        case Formato::kEntero:
            r.Entero(v.entero);
            break;
        case Formato::kFecha:
            r.Fecha(v.numero);
            break;
        case Formato::kImporte:
            r.Importe(v.numero);
            break;
    }
}

void Agregar(catalog::ObjetoJSON& o, std::string_view clave, const ValorListado& v) {
    switch (v.formato) {
        case Formato::kTexto:
            o.Texto(clave, v.texto);
            break;
        case Formato::kEntero:
            o.Entero(clave, v.entero);
            break;
        case Formato::kFecha:
            // An empty date lies below one day: its text is midnight's time.
            if (v.numero == 0) {
                o.Texto(clave, TimeToStr(0));
            } else {
                o.Fecha(clave, v.numero);
            }
            break;
        case Formato::kImporte:
            o.Importe(clave, v.numero);
            break;
    }
}

std::string Registro(const std::vector<ValorListado>& fila) {
    catalog::RegistroTexto r(kFormato);
    for (const ValorListado& v : fila) Agregar(r, v);
    return r.Str();
}

std::string LineaTexto(const FacturaListada& f) {
    catalog::ListaRegistrosTexto lineas;
    for (const auto& l : f.lineas) lineas.Agregar(Registro(l));
    // The invoice record comes first, and the line groups follow directly with nothing between
    // them.
    return Registro(f.campos) + lineas.Str();
}

catalog::ArrayJSON ArrayFactura(const FacturaListada& f) {
    catalog::ObjetoJSON cabecera(kFormato);
    // Header keys are written in kOrdenJSONFactura order rather than table order. Line objects
    // follow kCamposLinea as it stands.
    for (size_t i : kOrdenJSONFactura) Agregar(cabecera, kCamposFactura[i].clave_json, f.campos[i]);
    catalog::ArrayJSON factura;
    factura.Agregar(std::move(cabecera));
    for (const auto& l : f.lineas) {
        catalog::ObjetoJSON linea(kFormato);
        for (size_t i = 0; i < kCamposLinea.size(); ++i)
            Agregar(linea, kCamposLinea[i].clave_json, l[i]);
        factura.Agregar(std::move(linea));
    }
    return factura;
}

}  // namespace

http::StringList GetFacturasCliente(http::CallContext& ctx, int CodCli) {
    http::StringList lista;
    // Each invoice, its lines included, becomes one entry of the list. A customer without invoices
    // gives an empty list.
    for (const FacturaListada& f : LeerFacturasCliente(LlamadaDe(ctx).Tx(), CodCli))
        lista.lines.push_back(LineaTexto(f));
    return lista;
}

std::string GetFacturasClienteJSON(http::CallContext& ctx, int CodCli) {
    catalog::RespuestaJSON respuesta("FACTURAS");
    for (const FacturaListada& f : LeerFacturasCliente(LlamadaDe(ctx).Tx(), CodCli))
        respuesta.Agregar(ArrayFactura(f));
    return respuesta.Str();
}

}  // namespace vivi::billing
