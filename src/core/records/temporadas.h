#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/records/objeto_vestora.h"
#include "core/time/datetime.h"

namespace vivi {

// A season (table TEMPORADA) that also tells which season a calendar day belongs to
// (season calendar TEMP).
class TTemporadaVestora : public TObjetoVestora {
  public:
    using TObjetoVestora::TObjetoVestora;

    int Cargar() override;
    int Insertar() override { return 0; }
    int Modificar() override { return 0; }
    int Eliminar() override { return 0; }
    bool Existe() override { return false; }
    // Catches its failure: logged, result 0.
    int LeerRegistro(db::Query& dataset) override;
    int PrimerCodigoLibre() override { return 0; }
    void Limpiar() override;

    // The season code of the day; 0 when the calendar has no row (or no value) for it.
    int TemporadaDelDia(TDateTime fecha);

    int temporada_ = 0;
    std::string temporada;
};

// A season type with its display colour (table TEMPORADA).
class TTipoTemporada : public TObjetoVestora {
  public:
    static constexpr int kColorDefecto = 49601;

    using TObjetoVestora::TObjetoVestora;

    int Cargar() override;
    // These three catch their failure: logged, result 0.
    int Insertar() override;
    int Modificar() override;
    int Eliminar() override;
    bool Existe() override;
    int LeerRegistro(db::Query& dataset) override;
    int PrimerCodigoLibre() override;
    void Limpiar() override;

    std::int16_t temporada_ = 0;
    std::string temporada;
    int color = kColorDefecto;

  private:
    std::optional<int> Ejecutar(std::string_view sql);
};

// Loads the first row of `query` (already open) into `record` and gives the number of
// rows; closes the query.
int CargarPrimeraFila(TObjetoVestora& record, db::Query& query);

}  // namespace vivi
