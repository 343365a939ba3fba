#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/time/clock.h"
#include "core/time/datetime.h"
#include "support/web_fixture.h"

// Records as the booking engine writes them, and a web fixture on the sample hotel with
// today at 1 May 2026. The sample: rooms 101-104 DOB, 201-202 IND, 301 SUI; firm 1 holds
// 101 on 10-12 May, firm 2 is cancelled; provisional 1 holds one DOB line without a room
// on 11-13 May; 103 is blocked on 10-12 May; customers 1, 2, 4; "Página Web" is source 2.

namespace vivi::test {

inline std::string Unir(const std::vector<std::string>& campos) {
    std::string texto;
    for (size_t i = 0; i < campos.size(); ++i) {
        if (i > 0) texto += "--";
        texto += campos[i];
    }
    return texto;
}

struct Cab {
    std::string titular = "Ana Ruiz";
    std::string telefono = "600111222";
    std::string fecha = "2026-04-20";
    std::string deposito = "50,00";
    std::string plazo = "7";
    std::string importe = "20,00";
    std::string observaciones = "Llegada tarde";
    std::string Texto() const {
        return Unir({titular, telefono, fecha, deposito, plazo, importe, observaciones});
    }
};

struct Cli {
    std::vector<std::string> campos = {
        "NIF - D", "11111111H",  "2020-01-02", "Ana",           "Ruiz",   "Gil",
        "M",       "1990-05-06", "1",          "Calle Mayor 1", "Madrid", "5",
        "3",       "1",          "910000000",  "611000000",     "28001",  "ana@example.com",
        "Visa",    "4000",       "2029-12-31"};
    std::string Texto() const {
        std::string t;
        for (const auto& c : campos) t += c + "--";
        return t;
    }
};

struct Det {
    std::string habitacion = "DOB";
    std::string regimen = "AD";
    std::string entrada = "2026-05-20";
    std::string salida = "2026-05-23";
    std::string cant_sup_nino = "0";
    std::string precio = "300,00";
    std::string pr_nino = "0,00";
    std::string Grupo() const {
        return "[" +
               Unir({habitacion, regimen, entrada, salida,        "S",    "N",    "N",    "N",
                     "N",        "N",     "S",     cant_sup_nino, "2",    "1",    "2",    precio,
                     "30,00",    "0,00",  "0,00",  "0,00",        "0,00", "0,00", pr_nino}) +
               "]";
    }
};

inline std::string Lista(const std::vector<Det>& detalles) {
    std::string t;
    for (const auto& d : detalles) t += d.Grupo();
    return t;
}

// The first column of the first row as text; "<NULL>" for NULL, "<no row>" without a row.
inline std::string Texto(const WebFixture& web, std::string_view sql) {
    auto att = web.Attach();
    db::Transaction tx(att);
    db::Query q(tx);
    q.Add(sql);
    q.Open();
    if (q.Eof()) return "<no row>";
    db::Field f = q.FieldByIndex(0);
    return f.IsNull() ? "<NULL>" : f.AsString();
}

// Every row of the saved reservations and what a save may create beside them.
inline long long Filas(const WebFixture& web) {
    return web.Scalar(
        "SELECT (SELECT COUNT(*) FROM RESERVA_PROVISIONAL) + (SELECT COUNT(*) FROM "
        "DETALLERESERVA_PROVISIONAL) + (SELECT COUNT(*) FROM RESERVA_VESTORA) + (SELECT "
        "COUNT(*) FROM DETALLERESERVA_VESTORA) + (SELECT COUNT(*) FROM CLIENTE) + (SELECT "
        "COUNT(*) FROM PROCEDENCIA) FROM RDB$DATABASE");
}

// Saves one double for the night of July `dia` (1 to 30, 2026) in the session: the
// locator, or what came instead.
inline std::string GuardarNocheDeJulio(WebFixture& web, std::string& sesion, int dia) {
    auto julio = [](int n) { return (n < 10 ? "2026-07-0" : "2026-07-") + std::to_string(n); };
    Det d;
    d.entrada = julio(dia);
    d.salida = julio(dia + 1);
    const auto r = web.CallIn(sesion, "GuardarReserva", {Cab().Texto(), "", Lista({d})});
    if (r.status != 200) return "<status " + std::to_string(r.status) + "> " + r.body + r.error;
    return r.Result(0).get<std::string>();
}

inline void HoyUnoDeMayo() {
    clock::SetNowForTesting(ToTimePoint(EncodeDate(2026, 5, 1) + EncodeTime(10, 0, 0)));
}

}  // namespace vivi::test
