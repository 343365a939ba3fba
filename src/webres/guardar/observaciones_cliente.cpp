/*
 * Turns a customer record into the remarks text of a generic-customer reservation. Each Linea
 * collects its items through chained calls that drop absent values, and
 * ObservacionesClienteGenerico joins the five built lines in a fixed order.
 */
#include "webres/guardar/observaciones_cliente.h"

#include <string_view>

#include "core/time/datetime.h"

namespace vivi::webres {
namespace {

// Items of one line, each added only when its value is present.
class Linea {
  public:
    Linea& Texto(std::string_view etiqueta, const std::string& valor) {
        if (!valor.empty()) Item(etiqueta, valor);
        return *this;
    }
    Linea& Fecha(std::string_view etiqueta, TDateTime valor) {
        // A date counts as present when its value, truncated to a whole number, is above zero. So
        // 0, a negative value and 0.5 (which truncates to 0) all add nothing.
        if (static_cast<long long>(valor) > 0) Item(etiqueta, DateToStr(valor));
        return *this;
    }
    Linea& Entero(std::string_view etiqueta, int valor) {
        if (valor != 0) Item(etiqueta, std::to_string(valor));
        return *this;
    }
    const std::string& texto() const { return texto_; }

  private:
    void Item(std::string_view etiqueta, const std::string& valor) {
        // The separator goes only between items, so a line with a single item carries none.
        if (!texto_.empty()) texto_ += "  ||  ";
        texto_ += etiqueta;
        texto_ += valor;
    }
    std::string texto_;
};

}  // namespace

std::string ObservacionesClienteGenerico(const DatosCliente& c) {
    const Linea lineas[] = {
        Linea()
            .Texto("Nombre: ", c.nombre)
            .Texto("Primer Apellido: ", c.apellido1)
            .Texto("Segundo Apellido: ", c.apellido2)
            .Texto("Tipo de Documento: ", c.tipo_documento)
            .Texto("Número de Documento: ", c.dni)
            .Fecha("Fecha de Expedición: ", c.fecha_expedicion)
            .Texto("Sexo: ", c.sexo),
        Linea()
            .Fecha("Fecha de Nacimiento: ", c.fecha_nacimiento)
            .Entero("Nacionalidad: ", c.pais_nacimiento),
        Linea()
            .Texto("Dirección: ", c.direccion)
            .Texto("Población: ", c.poblacion)
            .Texto("Código Postal: ", c.cod_postal)
            .Entero("Provincia: ", c.provincia)
            .Entero("Autonomía: ", c.autonomia)
            .Entero("País: ", c.pais),
        Linea()
            .Texto("Tf. Fijo: ", c.tlf_fijo)
            .Texto("Tf. Móvil: ", c.tlf_movil)
            .Texto("Email: ", c.email),
        Linea()
            .Texto("Tipo de Tarjeta: ", c.t_tarjeta)
            .Texto("Número de Tarjeta: ", c.n_tarjeta)
            .Fecha("Caducidad de Tarjeta: ", c.caducidad_tarjeta),
    };
    std::string texto;
    for (size_t i = 0; i < std::size(lineas); ++i) {
        // An empty line adds neither text nor a line break.
        if (lineas[i].texto().empty()) continue;
        texto += lineas[i].texto();
        if (i + 1 < std::size(lineas)) texto += "\r\n";
    }
    return texto;
}

}  // namespace vivi::webres
