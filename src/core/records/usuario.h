#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/records/objeto_vestora.h"

namespace vivi {

// A product user (table USR_VESTORA): login, name, stored password and one permission
// value per area of the product. A right is granted when (value AND bit) = bit.
class TUsuario : public TObjetoVestora {
  public:
    using TObjetoVestora::TObjetoVestora;
    // Copies the user's data (texts and permissions), not the record's state or query.
    TUsuario& operator=(const TUsuario& otro);

    int Cargar() override;
    int Insertar() override;
    int Modificar() override;
    int Eliminar() override;
    bool Existe() override;
    int LeerRegistro(db::Query& dataset) override;
    int PrimerCodigoLibre() override { return 0; }  // users are keyed by their login
    void Limpiar() override;

    // 1 when LOGIN and the typed PASS match a user (the row is then loaded), else 0 and the
    // object is unchanged. Database and decoding errors reach the caller.
    int ValidarUsuario();

    std::string NOMBRE;
    std::string LOGIN;
    std::string PASS;

    int PCONFIGURACION = 15, PDATOSHOTEL = 15, PIVAS = 15, PRESERVAS = 15, PHABITACIONES = 15,
        PTEMPORADAS = 15, PCLIENTES = 15, PAGENCIAS = 15, PFACTURAS = 15, PGASTOS = 15,
        PGASTOSHAB = 15, PTARIFAS = 15, PREGIMENES = 15, PFPAGO = 15, PLUGARES = 15, PNOTAS = 15,
        PUSUARIOS = 15, PESTADISTICAS = 15, PPROCEDENCIA = 15, PPERIODOS = 15, PEDADES = 15,
        POFERTAS = 15, PBANCOS = 15, PCONCEPTOSCARTERA = 15, pvencimientos = 15, premesas = 15,
        plistfact = 15, pdiccionario = 15, pcentrosadmin = 15, pfactemail = 15, PENVIORESERVAS = 15,
        PCHANNELMANAGER = 15, PTIPOVENTASII = 15;

    static constexpr int PermisoConsultar = 8;
    static constexpr int PermisoAnadir = 4;
    static constexpr int PermisoModificar = 2;
    static constexpr int PermisoEliminar = 1;

    static bool Concedido(int permiso, int bit) { return (permiso & bit) == bit; }

    struct ColumnaPermiso {
        const char* columna;
        int TUsuario::*miembro;
    };
    // The 33 permission columns in the table's order.
    static const std::array<ColumnaPermiso, 33> kPermisos;

  private:
    void AsignarParametros(db::Query& q) const;
};

}  // namespace vivi
