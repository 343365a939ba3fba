// Blocks and reservations over the booked years. Rooms are tracked night by night, so no
// two live bookings or blocks hold one room on one night, and every provisional line
// without a room still has a room of its type behind it: counts never go below zero.
#include <cstdio>
#include <string>
#include <vector>

#include "datos/generador.h"
#include "datos/tabla.h"

namespace vivi::bench {
namespace {

// One flag per room and night, with nights counted as day offsets from o.inicio. A set flag means
// a block or a live booking holds the room that night. Both calls take half-open ranges [desde,
// hasta) and ignore nights at or past dias_, so a stay running over the end of the booked years is
// checked and marked only up to the last day.
class Ocupacion {
  public:
    Ocupacion(size_t habitaciones, int dias)
        : dias_(dias), noches_(habitaciones, std::vector<bool>(dias)) {}

    // An empty range (desde not below hasta) counts as free.
    bool Libre(size_t hab, int desde, int hasta) const {
        for (int d = desde; d < hasta && d < dias_; ++d) {
            if (noches_[hab][d]) return false;
        }
        return true;
    }
    void Ocupar(size_t hab, int desde, int hasta) {
        for (int d = desde; d < hasta && d < dias_; ++d) noches_[hab][d] = true;
    }

  private:
    int dias_;
    std::vector<std::vector<bool>> noches_;
};

// Seasonal demand: share of the rooms taken on a night of the month.
double Demanda(int mes) {
    const double kMes[] = {0.45, 0.5, 0.55, 0.65, 0.7, 0.8, 0.92, 0.95, 0.8, 0.65, 0.5, 0.6};
    return kMes[mes - 1];
}

// The class letter, the booking date as eight yyyymmdd digits, and the number zero-padded to seven
// digits: 'R' with number 42 ends in 0000042. The 32-byte buffer holds these 16 characters and the
// terminator with room to spare.
std::string Localizador(char clase, TDateTime fecha, int numero) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%c%s%07d", clase,
                  FormatDateTime("yyyymmdd", fecha).c_str(), numero);
    return texto;
}

// Holds the state of one run: the occupancy map, the rooms grouped by type, the type weights, one
// Tabla per target table, and the next numbers for firm and provisional bookings. GenerarReservas
// calls Bloqueos before any Reserva, so blocks take their nights first and bookings fit around
// them.
struct Generador {
    const Opciones& o;
    Azar& azar;
    const Hotel& h;
    Ocupacion ocupacion;
    // Room indices per type index, filled in the constructor.
    std::vector<std::vector<size_t>> habitaciones_de_tipo;
    // Room count per type, passed as the weights to azar.Ponderado when a line picks its type.
    std::vector<int> pesos_tipo;

    Tabla bloqueo, reserva, detalle, deposito, prov, detalle_prov;
    // Both start at 1 and are post-incremented per header written, so at the end each value minus
    // one is the number of bookings of that kind.
    int siguiente_firme = 1, siguiente_prov = 1;

    // Each Tabla prepares its INSERT on tx here. The occupancy map is sized to every room for dias
    // nights.
    Generador(db::Transaction& tx, const Opciones& o, Azar& azar, const Hotel& h, int dias)
        : o(o), azar(azar), h(h), ocupacion(h.habitaciones.size(), dias),
          habitaciones_de_tipo(h.tipos.size()),
          bloqueo(tx, "BLOQUEO_HABITACION",
                  {"HABITACION_", "FECHA_INI", "FECHA_FIN", "NDIAS", "OBSERVACIONES"}),
          reserva(tx, "RESERVA_VESTORA",
                  {"RESERVA_", "LOCALIZADOR_", "TITULAR", "NOMBRECLIENTE", "TELEFONO", "EMAIL",
                   "FECHARESERVA", "FECHAIN", "FECHAOUT", "NDIAS", "CLIENTE_", "AGENCIA_",
                   "PROCEDENCIA_", "DEPOSITO", "FECHA_COBRO_DEPOSITO", "FORMAPAGO_DEPOSITO",
                   "PLAZO_ANULACION", "IMPORTE_ANULACION", "TIPORESERVA", "CONFIRMADA",
                   "POSIBLE", "FORZAR_CUPO", "PROPAGARCAMBIOS", "DTO_ESTANCIA",
                   "DTO_SUPLEMENTOS", "OBSERVACIONES", "ANULADA", "FECHA_ANULACION",
                   "MOTIVO_ANULACION", "GASTO_ANULACION"}),
          detalle(tx, "DETALLERESERVA_VESTORA",
                  {"RESERVA_", "HABITACION_", "REGIMEN_", "FECHAIN", "FECHAOUT", "NDIAS",
                   "SUPLETORIO", "USOINDIVIDUAL", "CUNA", "MASCOTA", "TERCERHUESPED",
                   "CUARTOHUESPED", "NINO", "CANT_SUP_NINO", "COMENSALES", "NUMADULTOS",
                   "NUMNINOS", "PRECIO", "PR_SUPLETORIO", "PR_USOIND", "PR_CUNA", "PR_MASCOTA",
                   "PR_3H", "PR_4H", "PR_NINO", "FACTURADA", "HAB_OCUPADA"}),
          deposito(tx, "DEPOSITO", {"RESERVA_", "FECHA", "FORMAPAGO_", "IMPORTE", "CTACON"}),
          prov(tx, "RESERVA_PROVISIONAL",
               {"RESERVAPROV_", "LOCALIZADOR_", "TITULAR", "TELEFONO", "EMAIL", "FECHARESERVA",
                "FECHAIN", "FECHAOUT", "NDIAS", "CLIENTE_", "PROCEDENCIA_", "DEPOSITO",
                "PLAZO_ANULACION", "IMPORTE_ANULACION", "CONFIRMADA", "POSIBLE", "ANULADA",
                "FECHA_ANULACION"}),
          detalle_prov(tx, "DETALLERESERVA_PROVISIONAL",
                       {"RESERVAPROV_", "NUMERO_", "TIPOHAB_", "REGIMEN_", "FECHAIN", "FECHAOUT",
                        "NDIAS", "SUPLETORIO", "USOINDIVIDUAL", "CUNA", "MASCOTA",
                        "TERCERHUESPED", "CUARTOHUESPED", "NINO", "CANT_SUP_NINO", "COMENSALES",
                        "NUMADULTOS", "NUMNINOS", "PRECIO", "HABITACION_"}) {
        // Relies on tipo_de_habitacion holding a valid type index for each room.
        for (size_t i = 0; i < h.habitaciones.size(); ++i) {
            habitaciones_de_tipo[h.tipo_de_habitacion[i]].push_back(i);
        }
        for (const TipoHab& t : h.tipos) pesos_tipo.push_back(t.habitaciones);
    }

    // A free room of the type for the nights, or -1.
    int BuscarHabitacion(size_t tipo, int desde, int hasta) {
        const auto& candidatas = habitaciones_de_tipo[tipo];
        if (candidatas.empty()) return -1;
        // Starting at a random candidate and wrapping round spreads bookings over the rooms of a
        // type instead of filling the lowest indices first, while still trying each candidate
        // once: with 5 candidates and inicio 3 the order is 3, 4, 0, 1, 2.
        size_t inicio = azar.Siguiente() % candidatas.size();
        for (size_t k = 0; k < candidatas.size(); ++k) {
            size_t hab = candidatas[(inicio + k) % candidatas.size()];
            if (ocupacion.Libre(hab, desde, hasta)) return static_cast<int>(hab);
        }
        return -1;
    }

    // Steps through the years in 30-day spans. n is the room count over 100, at least 1: 300 rooms
    // give 3 blocks per span, 50 rooms give 1.
    void Bloqueos(int dias) {
        // About one room in a hundred goes out of service each month for a few days.
        for (int d = 0; d < dias; d += 30) {
            int n = std::max<int>(1, static_cast<int>(h.habitaciones.size()) / 100);
            for (int i = 0; i < n; ++i) {
                size_t hab = azar.Siguiente() % h.habitaciones.size();
                int desde = d + azar.Entre(0, 29), hasta = desde + azar.Entre(1, 5);
                // A draw that overlaps nights already held is skipped, not retried, so a span can
                // get fewer than n blocks.
                if (!ocupacion.Libre(hab, desde, hasta)) continue;
                ocupacion.Ocupar(hab, desde, hasta);
                bloqueo.Texto("HABITACION_", h.habitaciones[hab])
                    .Momento("FECHA_INI", o.inicio + desde).Momento("FECHA_FIN", o.inicio + hasta)
                    .Entero("NDIAS", hasta - desde)
                    .Texto("OBSERVACIONES", azar.Prob(0.5) ? "Mantenimiento" : "Pintura")
                    .Insertar();
            }
        }
    }

    // One room line of a booking, settled before any row is written.
    struct Linea {
        size_t tipo;
        int habitacion;  // index, -1 when none
        std::string regimen;
        double precio_noche;
    };

    void Reserva(int dia) {
        // Repeats weight the short stays; the 16 entries sum to 74, a mean of about 4.6 nights,
        // which is what the 4.5 in GenerarReservas approximates.
        static const int kNoches[] = {1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 5, 6, 7, 7, 10, 14};
        const int noches = kNoches[azar.Entre(0, 15)];
        // 80% of bookings have one line, 15% two (0.2 × 0.75) and 5% three.
        const int lineas = azar.Prob(0.8) ? 1 : (azar.Prob(0.75) ? 2 : 3);
        const bool firme = azar.Prob(0.85);
        // Applies to firm and provisional bookings alike.
        const bool anulada = azar.Prob(0.08);
        const int hasta = dia + noches;

        std::vector<Linea> ls;
        // A line whose type has no room free for every night of the stay is dropped, so a booking
        // can end with fewer lines than drawn, or none.
        for (int i = 0; i < lineas; ++i) {
            size_t tipo = azar.Ponderado(pesos_tipo);
            int hab = BuscarHabitacion(tipo, dia, hasta);
            if (hab < 0) continue;
            // A cancelled booking gave its room back.
            if (!anulada) ocupacion.Ocupar(hab, dia, hasta);
            // Board index r comes from the weights 50/25/10/15, so h.regimenes needs at least four
            // codes. The night price rises 20% per index: r = 2 gives 1.4 times the base price.
            int r = azar.Ponderado({50, 25, 10, 15});
            ls.push_back({tipo, hab, h.regimenes[r], h.tipos[tipo].precio_base * (1 + 0.2 * r)});
        }
        // Nothing is written and no booking number is consumed, since numbers are taken only
        // below.
        if (ls.empty()) return;

        const TDateTime fin = o.inicio + hasta, entrada = o.inicio + dia;
        // Between 0 and 120 days before arrival, at an hour from 8 to 22 added as a fraction of a
        // day: 15 / 24.0 = 0.625 is 15:00. With 0 days the booking falls on the arrival day
        // itself.
        const TDateTime fecha_reserva = entrada - azar.Entre(0, 120) + azar.Entre(8, 22) / 24.0;
        // Contact details are derived from the customer id, so one customer always has the same
        // name, email and phone: customer 42 gets phone 610000042.
        const int cliente = azar.Entre(1, h.clientes);
        const std::string titular = "Cliente " + std::to_string(cliente);
        const std::string email = "cliente" + std::to_string(cliente) + "@example.com";
        const std::string telefono = "6" + std::to_string(10000000 + cliente);
        if (firme) {
            const int numero = siguiente_firme++;
            // 30% of firm bookings carry a deposit of 50, 100, 150 or 200. DEPOSITO is then that
            // amount and a DEPOSITO row is written; otherwise DEPOSITO is 0 and no row is written.
            const bool con_deposito = azar.Prob(0.3);
            const double importe = 50.0 * azar.Entre(1, 4);
            // Parameters bind by name and run only at Insertar, so the optional columns set below
            // join this same row. Those left unset, such as AGENCIA_ or the cancellation fields,
            // stay NULL.
            reserva.Entero("RESERVA_", numero)
                .Texto("LOCALIZADOR_", Localizador('R', fecha_reserva, numero))
                .Texto("TITULAR", titular).Texto("NOMBRECLIENTE", titular)
                .Texto("TELEFONO", telefono).Texto("EMAIL", email)
                .Momento("FECHARESERVA", fecha_reserva).Fecha("FECHAIN", entrada)
                .Fecha("FECHAOUT", fin).Entero("NDIAS", noches).Entero("CLIENTE_", cliente)
                .Entero("PROCEDENCIA_", azar.Entre(1, 4)).Real("DEPOSITO", con_deposito ? importe : 0)
                .Entero("PLAZO_ANULACION", 2).Real("IMPORTE_ANULACION", 50)
                .Texto("TIPORESERVA", "R").Texto("CONFIRMADA", "S").Texto("POSIBLE", "N")
                .Texto("FORZAR_CUPO", "N").Texto("PROPAGARCAMBIOS", "N").Real("DTO_ESTANCIA", 0)
                .Real("DTO_SUPLEMENTOS", 0).Texto("ANULADA", anulada ? "S" : "N");
            if (azar.Prob(0.1)) reserva.Entero("AGENCIA_", azar.Entre(1, 4));
            if (azar.Prob(0.2)) reserva.Texto("OBSERVACIONES", "Llegada tarde, sobre las 23:00");
            if (con_deposito) {
                reserva.Fecha("FECHA_COBRO_DEPOSITO", fecha_reserva).Entero("FORMAPAGO_DEPOSITO", 2);
                deposito.Entero("RESERVA_", numero).Fecha("FECHA", fecha_reserva)
                    .Entero("FORMAPAGO_", 2).Real("IMPORTE", importe).Texto("CTACON", "5720000001")
                    .Insertar();
            }
            // Dated one day after the booking. The lines of a cancelled booking are still written,
            // but their nights were never marked as taken.
            if (anulada) {
                reserva.Fecha("FECHA_ANULACION", fecha_reserva + 1)
                    .Texto("MOTIVO_ANULACION", "Cambio de planes").Real("GASTO_ANULACION", 0);
            }
            reserva.Insertar();
            // One detail row per line, naming its room. PRECIO is the stay total: 90 a night for 3
            // nights gives 270.
            for (const Linea& l : ls) {
                detalle.Entero("RESERVA_", numero).Texto("HABITACION_", h.habitaciones[l.habitacion])
                    .Texto("REGIMEN_", l.regimen).Fecha("FECHAIN", entrada).Fecha("FECHAOUT", fin)
                    .Entero("NDIAS", noches);
                Flags(detalle);
                detalle.Real("PRECIO", l.precio_noche * noches).Real("PR_SUPLETORIO", 0)
                    .Real("PR_USOIND", 0).Real("PR_CUNA", 0).Real("PR_MASCOTA", 0).Real("PR_3H", 0)
                    .Real("PR_4H", 0).Real("PR_NINO", 0).Texto("FACTURADA", "N")
                    .Texto("HAB_OCUPADA", "R").Insertar();
            }
        } else {
            // Provisional bookings have their own number sequence, a fixed origin 2 and no
            // deposit.
            const int numero = siguiente_prov++;
            prov.Entero("RESERVAPROV_", numero)
                .Texto("LOCALIZADOR_", Localizador('P', fecha_reserva, numero))
                .Texto("TITULAR", titular).Texto("TELEFONO", telefono).Texto("EMAIL", email)
                .Momento("FECHARESERVA", fecha_reserva).Fecha("FECHAIN", entrada)
                .Fecha("FECHAOUT", fin).Entero("NDIAS", noches).Entero("CLIENTE_", cliente)
                .Entero("PROCEDENCIA_", 2).Real("DEPOSITO", 0).Entero("PLAZO_ANULACION", 2)
                .Real("IMPORTE_ANULACION", 50).Texto("CONFIRMADA", "N").Texto("POSIBLE", "N");
            // A cancelled booking gets "S"; the others get "N" half the time and leave ANULADA
            // NULL otherwise.
            if (anulada) {
                prov.Texto("ANULADA", "S").Fecha("FECHA_ANULACION", fecha_reserva + 1);
            } else if (azar.Prob(0.5)) {
                prov.Texto("ANULADA", "N");
            }
            prov.Insertar();
            // NUMERO_ counts the lines from 1 within each provisional booking.
            int linea = 1;
            for (const Linea& l : ls) {
                detalle_prov.Entero("RESERVAPROV_", numero).Entero("NUMERO_", linea++)
                    .Texto("TIPOHAB_", h.tipos[l.tipo].codigo).Texto("REGIMEN_", l.regimen)
                    .Fecha("FECHAIN", entrada).Fecha("FECHAOUT", fin).Entero("NDIAS", noches);
                Flags(detalle_prov);
                detalle_prov.Real("PRECIO", l.precio_noche * noches);
                // Most provisional lines hold a type only; the room behind them stays taken.
                if (azar.Prob(0.3)) detalle_prov.Texto("HABITACION_", h.habitaciones[l.habitacion]);
                detalle_prov.Insertar();
            }
        }
    }

    // Draws one or two adults and, 20% of the time, one child. USOINDIVIDUAL is "S" exactly when
    // there is one adult, and COMENSALES is adults plus children: 2 adults and 1 child give 3.
    // Both detail tables must have these columns.
    void Flags(Tabla& t) {
        const int adultos = azar.Entre(1, 2), ninos = azar.Prob(0.2) ? 1 : 0;
        t.Texto("SUPLETORIO", "N").Texto("USOINDIVIDUAL", adultos == 1 ? "S" : "N")
            .Texto("CUNA", azar.Prob(0.05) ? "S" : "N").Texto("MASCOTA", "N")
            .Texto("TERCERHUESPED", "N").Texto("CUARTOHUESPED", "N")
            .Texto("NINO", ninos > 0 ? "S" : "N").Entero("CANT_SUP_NINO", ninos)
            .Entero("COMENSALES", adultos + ninos).Entero("NUMADULTOS", adultos)
            .Entero("NUMNINOS", ninos);
    }
};

}  // namespace

void GenerarReservas(db::Transaction& tx, const Opciones& o, Azar& azar, const Hotel& h) {
    int ano, mes, dia;
    DecodeDate(o.inicio, ano, mes, dia);
    // o.inicio is 1 January, so this counts the days up to 1 January after the last booked year:
    // three years give 1095 days, or 1096 with a leap year.
    const int dias = static_cast<int>(EncodeDate(ano + o.anos, 1, 1) - o.inicio);
    Generador g(tx, o, azar, h, dias);
    g.Bloqueos(dias);
    // Arrivals of a day: the rooms that the day's demand leaves for new stays, over the
    // average length of a stay (about 4.5 nights).
    for (int d = 0; d < dias; ++d) {
        DecodeDate(o.inicio + d, ano, mes, dia);
        // 300 rooms in August give 300 × 0.95 / 4.5 = 63.33 arrivals. n is then 63, plus one more
        // with probability 0.33, so the expected count keeps the fraction.
        double llegadas = h.habitaciones.size() * Demanda(mes) / 4.5;
        int n = static_cast<int>(llegadas) + (azar.Prob(llegadas - static_cast<int>(llegadas)) ? 1 : 0);
        for (int i = 0; i < n; ++i) g.Reserva(d);
    }
    // Booking counts come from the number sequences; block and line counts come from the Tabla row
    // counters.
    std::printf("blocks %llu, firm %d (%llu lines), provisional %d (%llu lines)\n",
                static_cast<unsigned long long>(g.bloqueo.filas()), g.siguiente_firme - 1,
                static_cast<unsigned long long>(g.detalle.filas()), g.siguiente_prov - 1,
                static_cast<unsigned long long>(g.detalle_prov.filas()));
}

}  // namespace vivi::bench
