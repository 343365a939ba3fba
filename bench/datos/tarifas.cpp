// Seasons, periods and rates: one season rate and advanced rates with restrictions, room
// and board types, prices, supplements and length-of-stay discounts.
#include <cmath>
#include <string>

#include "datos/generador.h"
#include "datos/tabla.h"

namespace vivi::bench {
namespace {

// The periods of one year and the season (1 low, 2 mid, 3 high) of each.
struct PeriodoAnual {
    // Month and day bounds are both inclusive.
    int mes_ini, dia_ini, mes_fin, dia_fin, temporada;
};
// The six periods cover each day of the year without gap or overlap: Jan–Mar low, Apr–Jun mid,
// Jul–Aug high, Sep–Oct mid, 1 Nov–23 Dec low, 24–31 Dec high.
const PeriodoAnual kPeriodos[] = {{1, 1, 3, 31, 1},  {4, 1, 6, 30, 2},   {7, 1, 8, 31, 3},
                                  {9, 1, 10, 31, 2}, {11, 1, 12, 23, 1}, {12, 24, 12, 31, 3}};
// Must equal the entry count of kPeriodos; PERIODO_ numbering and the season lookup by (p - 1) %
// kPeriodosAno both depend on it.
constexpr int kPeriodosAno = 6;

// mes * 100 + dia orders days within a year: 24 December is 1224, inside 1224..1231, so season 3.
// The function returns 1 when no period holds the value.
int TemporadaDe(int mes, int dia) {
    for (const PeriodoAnual& p : kPeriodos) {
        int d = mes * 100 + dia;
        if (d >= p.mes_ini * 100 + p.dia_ini && d <= p.mes_fin * 100 + p.dia_fin) {
            return p.temporada;
        }
    }
    return 1;
}

// Indexed by season number; seasons run 1 to 3 here, so index 0 is never read.
const double kFactorTemporada[] = {0, 1.0, 1.25, 1.6};
// Indexed by board index, in the order of h.regimenes.
const double kFactorRegimen[] = {1.0, 1.35, 1.7, 0.9};  // AD, MP, PC, SA

// Names for rates 2 to 20, in code order. Codes past the list get "Tarifa N".
const char* const kNombresTarifa[] = {
    "Tarifa Web Flexible", "No reembolsable",   "Larga estancia",     "Fin de semana",
    "Reserva anticipada",  "Última hora",       "Familias",           "Empresa",
    "Escapada romántica",  "Golf y relax",      "Temporada alta",     "Puente",
    "Congresos",           "Mayores de 60",     "Estancia mínima 3",  "Solo web",
    "Oferta de invierno",  "Verano en familia", "Semana completa"};

// Rounds to cents: 80.456 becomes 8045.6, rounds to 8046, and gives 80.46.
double Redondear(double v) { return std::round(v * 100) / 100; }

// Writes the three season rows, then 31 rows per year, one per day number, with one column per
// month holding that day's season.
void SeasonCalendar(db::Transaction& tx, const Opciones& o, int primer_ano) {
    Tabla temporada(tx, "TEMPORADA", {"TEMPORADA_", "TEMPORADA", "COLOR"});
    temporada.Entero("TEMPORADA_", 1).Texto("TEMPORADA", "Temporada baja").Entero("COLOR", 65280)
        .Insertar();
    temporada.Entero("TEMPORADA_", 2).Texto("TEMPORADA", "Temporada media")
        .Entero("COLOR", 65535).Insertar();
    temporada.Entero("TEMPORADA_", 3).Texto("TEMPORADA", "Temporada alta – verano y Navidad")
        .Entero("COLOR", 255).Insertar();

    const char* meses[] = {"ENERO", "FEBRERO", "MARZO",      "ABRIL",   "MAYO",      "JUNIO",
                           "JULIO", "AGOSTO",  "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"};
    Tabla temp(tx, "TEMP", {"ANO", "DIA", "ENERO", "FEBRERO", "MARZO", "ABRIL", "MAYO", "JUNIO",
                            "JULIO", "AGOSTO", "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"});
    // o.anos × 31 rows: three years give 93.
    for (int ano = primer_ano; ano < primer_ano + o.anos; ++ano) {
        for (int dia = 1; dia <= 31; ++dia) {
            temp.Entero("ANO", ano).Entero("DIA", dia);
            for (int mes = 1; mes <= 12; ++mes) {
                // A month lacking the day, such as day 31 in April or day 30 in February, fails
                // TryEncodeDate, so its column stays NULL after the reset from the previous
                // Insertar.
                if (TryEncodeDate(ano, mes, dia)) temp.Entero(meses[mes - 1], TemporadaDe(mes, dia));
            }
            temp.Insertar();
        }
    }
}

}  // namespace

void GenerarTarifas(db::Transaction& tx, const Opciones& o, Azar& azar, const Hotel& h) {
    int primer_ano, mes, dia;
    DecodeDate(o.inicio, primer_ano, mes, dia);
    SeasonCalendar(tx, o, primer_ano);

    // Periods are numbered year by year: PERIODO_ = a × 6 + p + 1, so the first year has 1–6 and
    // the second 7–12.
    Tabla periodo(tx, "PERIODO", {"PERIODO_", "FECHA_INI", "FECHA_FIN"});
    for (int a = 0; a < o.anos; ++a) {
        for (int p = 0; p < kPeriodosAno; ++p) {
            const PeriodoAnual& pa = kPeriodos[p];
            periodo.Entero("PERIODO_", a * kPeriodosAno + p + 1)
                .Fecha("FECHA_INI", EncodeDate(primer_ano + a, pa.mes_ini, pa.dia_ini))
                .Fecha("FECHA_FIN", EncodeDate(primer_ano + a, pa.mes_fin, pa.dia_fin))
                .Insertar();
        }
    }

    // Rate 1: the season rate the desk uses, breakfast only.
    Tabla tarifa(tx, "TARIFA_VESTORA",
                 {"TARIFA_", "TARIFA", "AVANZADA", "VISIBLE_WEB", "IVA_INC", "ESTADO",
                  "PRECIOS_PERSONA", "ALTERNATIVA_", "FECHA_INI", "FECHA_FIN", "DTO_ANTELACION",
                  "DIAS_ANTELACION_DTO", "REEMBOLSABLE", "DEPOSITO_RES", "PLAZO_ANULACION_RES",
                  "IMPORTE_ANULACION_RES"});
    // Rate 1 is the only non-advanced rate. Its prices go to COSTE for board AD only, one row per
    // type and season.
    tarifa.Entero("TARIFA_", 1).Texto("TARIFA", "Tarifa estándar").Texto("AVANZADA", "N")
        .Texto("VISIBLE_WEB", "N").Texto("IVA_INC", "S").Texto("ESTADO", "A")
        .Texto("PRECIOS_PERSONA", "N").Entero("ALTERNATIVA_", 0).Real("DTO_ANTELACION", 0)
        .Entero("DIAS_ANTELACION_DTO", 0).Texto("REEMBOLSABLE", "S").Real("DEPOSITO_RES", 0)
        .Entero("PLAZO_ANULACION_RES", 0).Real("IMPORTE_ANULACION_RES", 0).Insertar();
    Tabla coste(tx, "COSTE", {"TARIFA_", "TEMPORADA_", "TIPOHAB_", "REGIMEN_", "PRECIO",
                              "SUPLETORIO", "USOINDIVIDUAL", "CUNA", "MASCOTA", "TERCERHUESPED",
                              "CUARTOHUESPED", "NINO"});
    for (const TipoHab& t : h.tipos) {
        for (int temp = 1; temp <= 3; ++temp) {
            coste.Entero("TARIFA_", 1).Entero("TEMPORADA_", temp).Texto("TIPOHAB_", t.codigo)
                .Texto("REGIMEN_", "AD").Real("PRECIO", Redondear(t.precio_base * kFactorTemporada[temp]))
                .Real("SUPLETORIO", 20).Real("USOINDIVIDUAL", 10).Real("CUNA", 0)
                .Real("MASCOTA", 10).Real("TERCERHUESPED", 25).Real("CUARTOHUESPED", 25)
                .Real("NINO", 15).Insertar();
        }
    }

    Tabla restr(tx, "TARIFA_AV_RESTRICCIONES",
                {"TARIFA_", "LUNES", "MARTES", "MIERCOLES", "JUEVES", "VIERNES", "SABADO",
                 "DOMINGO", "DIAS_ANTELACION", "MIN_NOCHES", "MAX_NOCHES", "MIN_NINOS",
                 "MAX_NINOS", "MIN_ADULTOS", "MAX_ADULTOS"});
    Tabla tipos(tx, "TARIFA_AV_TIPOS_HAB", {"TARIFA_", "TIPOHAB_"});
    Tabla regs(tx, "TARIFA_AV_REGIMENES", {"TARIFA_", "REGIMEN_"});
    Tabla precios(tx, "TARIFA_AV_PRECIOS", {"TARIFA_", "PERIODO_", "TIPOHAB_", "REGIMEN_", "PRECIO"});
    Tabla supl(tx, "TARIFA_AV_SUPLEMENTOS",
               {"TARIFA_", "PERIODO_", "TIPOHAB_", "REGIMEN_", "SUPLETORIO", "USOINDIVIDUAL",
                "CUNA", "MASCOTA", "TERCERHUESPED", "CUARTOHUESPED", "NINO"});
    Tabla dtos(tx, "TARIFA_AV_DTOS_PERIODO",
               {"TARIFA_", "PERIODO_", "MIN_NOCHES", "MAX_NOCHES", "POR_DTO"});

    // FECHA_FIN is 31 December of the last booked year; FECHA_INI is o.inicio.
    const TDateTime fin = EncodeDate(primer_ano + o.anos - 1, 12, 31);
    const int periodos = o.anos * kPeriodosAno;
    // main requires at least 2 rates, so rate 2 always exists.
    for (int codigo = 2; codigo <= o.tarifas; ++codigo) {
        // Rate 2 sells everything every day: the stay price of the benchmark uses it.
        const bool abierta = codigo == 2;
        constexpr int kNombres = sizeof(kNombresTarifa) / sizeof(kNombresTarifa[0]);
        std::string nombre = codigo - 2 < kNombres ? kNombresTarifa[codigo - 2]
                                                   : "Tarifa " + std::to_string(codigo);
        // Other rates scale prices from 0.8 in steps of 0.05 drawn by Entre(0, 8).
        double factor = abierta ? 1.0 : 0.8 + 0.05 * azar.Entre(0, 8);
        // Because || and && short-circuit, rate 2 skips these draws, and the rates use different
        // numbers of random values. Reordering these expressions changes all data after this point
        // for a given seed.
        tarifa.Entero("TARIFA_", codigo).Texto("TARIFA", nombre).Texto("AVANZADA", "S")
            .Texto("VISIBLE_WEB", abierta || azar.Prob(0.7) ? "S" : "N")
            .Texto("IVA_INC", abierta || azar.Prob(0.8) ? "S" : "N").Texto("ESTADO", "A")
            .Texto("PRECIOS_PERSONA", "N")
            .Entero("ALTERNATIVA_", !abierta && azar.Prob(0.4) ? 2 : 0)
            .Momento("FECHA_INI", o.inicio).Momento("FECHA_FIN", fin)
            .Real("DTO_ANTELACION", abierta ? 10 : 5.0 * azar.Entre(0, 3))
            .Entero("DIAS_ANTELACION_DTO", 30).Texto("REEMBOLSABLE", azar.Prob(0.7) ? "S" : "N")
            .Real("DEPOSITO_RES", 0).Entero("PLAZO_ANULACION_RES", azar.Entre(0, 7))
            .Real("IMPORTE_ANULACION_RES", 50).Insertar();

        // A weekend rate sells only from Friday (index 4) to Sunday. Every other rate sells all
        // seven days.
        const bool fin_de_semana = !abierta && azar.Prob(0.2);
        const char* dias[] = {"LUNES", "MARTES", "MIERCOLES", "JUEVES", "VIERNES", "SABADO",
                              "DOMINGO"};
        restr.Entero("TARIFA_", codigo);
        for (int d = 0; d < 7; ++d) restr.Texto(dias[d], !fin_de_semana || d >= 4 ? "S" : "N");
        // Other rates draw 0 or 7 days in advance and MAX_NOCHES of 0 or 14; rate 2 always gets 0,
        // 1 and 0.
        restr.Entero("DIAS_ANTELACION", abierta ? 0 : azar.Entre(0, 1) * 7)
            .Entero("MIN_NOCHES", abierta ? 1 : azar.Entre(1, 3))
            .Entero("MAX_NOCHES", abierta ? 0 : azar.Entre(0, 1) * 14)
            .Entero("MIN_NINOS", 0).Entero("MAX_NINOS", 2).Entero("MIN_ADULTOS", 1)
            .Entero("MAX_ADULTOS", 4).Insertar();

        // Prices are written only for the types and boards kept here. Rate 2 keeps them all. Board
        // index 0 is always kept, so each rate sells at least one board, while another rate may
        // end with no types and so no prices.
        std::vector<size_t> tipos_tarifa;
        for (size_t i = 0; i < h.tipos.size(); ++i) {
            if (abierta || azar.Prob(0.75)) {
                tipos_tarifa.push_back(i);
                tipos.Entero("TARIFA_", codigo).Texto("TIPOHAB_", h.tipos[i].codigo).Insertar();
            }
        }
        std::vector<size_t> regs_tarifa;
        for (size_t r = 0; r < h.regimenes.size(); ++r) {
            if (abierta || r == 0 || azar.Prob(0.5)) {
                regs_tarifa.push_back(r);
                regs.Entero("TARIFA_", codigo).Texto("REGIMEN_", h.regimenes[r]).Insertar();
            }
        }

        // Inflation is 3% per year of periods: period 8 gives (8 - 1) / 6 = 1, so 1.03. A base
        // price of 100 in high season with board MP, factor 1.0 and that inflation gives 100 × 1.6
        // × 1.35 × 1.03 = 222.48.
        for (int p = 1; p <= periodos; ++p) {
            int temp = kPeriodos[(p - 1) % kPeriodosAno].temporada;
            double inflacion = 1.0 + 0.03 * ((p - 1) / kPeriodosAno);
            for (size_t ti : tipos_tarifa) {
                for (size_t r : regs_tarifa) {
                    double precio = h.tipos[ti].precio_base * kFactorTemporada[temp] *
                                    kFactorRegimen[r] * factor * inflacion;
                    precios.Entero("TARIFA_", codigo).Entero("PERIODO_", p)
                        .Texto("TIPOHAB_", h.tipos[ti].codigo).Texto("REGIMEN_", h.regimenes[r])
                        .Real("PRECIO", Redondear(precio)).Insertar();
                    // USOINDIVIDUAL is 15% of the unrounded night price, then rounded.
                    supl.Entero("TARIFA_", codigo).Entero("PERIODO_", p)
                        .Texto("TIPOHAB_", h.tipos[ti].codigo).Texto("REGIMEN_", h.regimenes[r])
                        .Real("SUPLETORIO", 20).Real("USOINDIVIDUAL", Redondear(precio * 0.15))
                        .Real("CUNA", 5).Real("MASCOTA", 12.5).Real("TERCERHUESPED", 25)
                        .Real("CUARTOHUESPED", 25).Real("NINO", 15).Insertar();
                }
            }
            // Rate 2 gets a 5% discount for 7 to 14 nights in every low-season period; other rates
            // get it in about 30% of their periods.
            if (abierta ? temp == 1 : azar.Prob(0.3)) {
                dtos.Entero("TARIFA_", codigo).Entero("PERIODO_", p).Entero("MIN_NOCHES", 7)
                    .Entero("MAX_NOCHES", 14).Real("POR_DTO", 5).Insertar();
            }
        }
    }
}

}  // namespace vivi::bench
