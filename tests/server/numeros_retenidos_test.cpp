// The desktop product beside the service: a receptionist's edit screen holds a new
// reservation, customer, booking source or payment method inserted and not committed, under
// the number the service would take next. Every save that takes a new number goes on under
// the next free one (an invoice excepted), and the desktop's row keeps its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "billing/metodos_clientes.h"
#include "billing/metodos_facturas.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/records/codigo_libre.h"
#include "staff/reservas/reserva_mobile_util.h"
#include "staff/seguimiento/metodos_seguimiento.h"
#include "support/staff_fixture.h"
#include "webres/guardar/reservas_web.h"
#include "webres/metodos_reservas.h"

namespace vivi::test {
namespace {

class Mostrador;

// One kind of number. The sample holds customers 1, 2, 4; firm reservations 1, 2;
// provisional reservation 1; booking sources 1 to 3 ("Página Web" is 2); payment methods 1
// to 3 (no "PAGO WEB"); no invoice, series 1 starting at 1.
struct Caso {
    const char* nombre;
    const char* preparar;  // committed before the desktop begins ("" for nothing)
    const char* retenida;  // the desktop's insert, left uncommitted
    std::function<std::string(Mostrador&)> guardar;  // the call; its answer
    const char* respuesta;
    const char* guardado;  // how many rows of the save stand under the next free number
    long long filas;
    const char* del_escritorio;  // the desktop's row once committed: 1 when it kept its number
};

// A fresh sample hotel served to the booking engine and the staff app, today 1 May 2026.
class Mostrador {
  public:
    Mostrador() {
        HoyUnoDeMayo();
        web.Start([](http::MethodTable& t) {
            webres::RegistrarMetodosReservas(t);
            billing::RegistrarMetodosClientes(t);
            billing::RegistrarMetodosFacturas(t);
            staff::RegistrarMetodosSeguimiento(t);
        });
    }
    ~Mostrador() { clock::SetNowForTesting(std::nullopt); }

    void Firme() {
        web.SetIni("Reservas", "AsignarHabitacion", "1");
        web.SetIni("NumerosHabitaciones", "101  (Doble)", "1");
    }
    // A web call's first result as text.
    std::string Web(std::string_view metodo, const std::vector<std::string>& args) {
        const WebReply r = web.CallIn(sesion_web, metodo, args);
        if (r.status != 200) return "<status " + std::to_string(r.status) + "> " + r.body;
        const http::Json& v = r.Result(0);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    std::string GuardarWeb(const std::string& cliente) {
        return Web("GuardarReserva", {Cab().Texto(), cliente, Lista({Det()})});
    }
    // A staff call with a trailing `error`: its result, or the error text when it failed.
    std::string Mobile(std::string_view metodo, const std::string& registro) {
        if (!logueado) {
            EXPECT_EQ(web.Login("admin", "admin").Result(1), 0);
            logueado = true;
        }
        const WebReply r = web.MobileConError(metodo, {registro});
        if (r.status != 200) return "<status " + std::to_string(r.status) + "> " + r.body;
        const std::string error = r.Result(0).get<std::string>();
        return error.empty() ? r.Result(1).dump() : error;
    }
    std::string GuardarMobile() {
        http::Json datos = ReservaMobile();
        datos["DEPOSITOS"] = {{{"FECHA", "2026-05-01"}, {"FORMAPAGO_", "2"}, {"IMPORTE", "30"}}};
        return Mobile("GuardarReservaMobile", datos.dump());
    }

    StaffFixture web;
    std::string sesion_web;
    bool logueado = false;
};

const std::vector<Caso>& Casos() {
    static const std::vector<Caso> casos = {
        Caso{"WebFirmReservation", "",
             "INSERT INTO RESERVA_VESTORA (RESERVA_, NOMBRECLIENTE) VALUES (3, 'Mostrador')",
             [](Mostrador& t) {
                 t.Firme();
                 return t.GuardarWeb("");
             },
             "R202604200000004",
             "SELECT COUNT(*) FROM RESERVA_VESTORA r JOIN DETALLERESERVA_VESTORA d "
             "ON d.RESERVA_ = r.RESERVA_ WHERE r.RESERVA_ = 4 AND r.NOMBRECLIENTE = 'Ana Ruiz'",
             1, "SELECT COUNT(*) FROM RESERVA_VESTORA WHERE RESERVA_ = 3 AND "
                "NOMBRECLIENTE = 'Mostrador'"},
        Caso{"WebProvisionalReservation", "",
             "INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, TITULAR) VALUES (2, 'Mostrador')",
             [](Mostrador& t) { return t.GuardarWeb(""); }, "P202604200000003",
             "SELECT COUNT(*) FROM RESERVA_PROVISIONAL r JOIN DETALLERESERVA_PROVISIONAL d "
             "ON d.RESERVAPROV_ = r.RESERVAPROV_ WHERE r.RESERVAPROV_ = 3 AND "
             "r.TITULAR = 'Ana Ruiz'",
             1, "SELECT COUNT(*) FROM RESERVA_PROVISIONAL WHERE RESERVAPROV_ = 2 AND "
                "TITULAR = 'Mostrador'"},
        Caso{"WebSaveRegisteringItsCustomer", "",
             "INSERT INTO CLIENTE (CLIENTE_, NOMBRE) VALUES (3, 'Mostrador')",
             [](Mostrador& t) { return t.GuardarWeb(Cli().Texto()); },
             "P202604200000002",
             "SELECT COUNT(*) FROM RESERVA_PROVISIONAL r JOIN CLIENTE c ON c.CLIENTE_ = "
             "r.CLIENTE_ WHERE r.RESERVAPROV_ = 2 AND c.CLIENTE_ = 5 AND c.DNI = '11111111H'",
             1, "SELECT COUNT(*) FROM CLIENTE WHERE CLIENTE_ = 3 AND NOMBRE = 'Mostrador'"},
        Caso{"WebSaveCreatingItsBookingSource", "DELETE FROM PROCEDENCIA WHERE PROCEDENCIA_ = 2;",
             "INSERT INTO PROCEDENCIA (PROCEDENCIA_, DESCRIPCION) VALUES (2, 'Mostrador')",
             [](Mostrador& t) { return t.GuardarWeb(""); }, "P202604200000002",
             "SELECT COUNT(*) FROM RESERVA_PROVISIONAL r JOIN PROCEDENCIA p ON p.PROCEDENCIA_ "
             "= r.PROCEDENCIA_ WHERE r.RESERVAPROV_ = 2 AND p.PROCEDENCIA_ = 4 AND "
             "p.DESCRIPCION LIKE 'P_gina Web'",
             1, "SELECT COUNT(*) FROM PROCEDENCIA WHERE PROCEDENCIA_ = 2 AND "
                "DESCRIPCION = 'Mostrador'"},
        Caso{"WebCustomerRegistration", "",
             "INSERT INTO CLIENTE (CLIENTE_, NOMBRE) VALUES (3, 'Mostrador')",
             [](Mostrador& t) { return t.Web("AltaCliente", {Cli().Texto(), "clave"}); },
             "5",
             "SELECT COUNT(*) FROM CLIENTE WHERE CLIENTE_ = 5 AND DNI = '11111111H' AND "
             "PASSWEB = 'clave'",
             1, "SELECT COUNT(*) FROM CLIENTE WHERE CLIENTE_ = 3 AND NOMBRE = 'Mostrador'"},
        Caso{"StaffReservation", "",
             "INSERT INTO RESERVA_VESTORA (RESERVA_, NOMBRECLIENTE) VALUES (3, 'Mostrador')",
             [](Mostrador& t) { return t.GuardarMobile(); }, "true",
             "SELECT COUNT(*) FROM RESERVA_VESTORA r WHERE r.RESERVA_ = 4 AND "
             "r.LOCALIZADOR_ = 'R202605010000004' AND r.NOMBRECLIENTE = 'Ana Ruiz' AND "
             "EXISTS (SELECT 1 FROM DETALLERESERVA_VESTORA d WHERE d.RESERVA_ = 4 AND "
             "d.HABITACION_ = '101') AND "
             "EXISTS (SELECT 1 FROM DEPOSITO p WHERE p.RESERVA_ = 4 AND p.IMPORTE = 30)",
             1, "SELECT COUNT(*) FROM RESERVA_VESTORA WHERE RESERVA_ = 3 AND "
                "NOMBRECLIENTE = 'Mostrador'"},
        Caso{"StaffReservationCreatingItsBookingSource", "",
             "INSERT INTO PROCEDENCIA (PROCEDENCIA_, DESCRIPCION) VALUES (4, 'Mostrador')",
             [](Mostrador& t) { return t.GuardarMobile(); }, "true",
             "SELECT COUNT(*) FROM RESERVA_VESTORA r JOIN PROCEDENCIA p ON p.PROCEDENCIA_ = "
             "r.PROCEDENCIA_ WHERE r.RESERVA_ = 3 AND p.PROCEDENCIA_ = 5 AND "
             "p.DESCRIPCION = 'Vestora Mobile'",
             1, "SELECT COUNT(*) FROM PROCEDENCIA WHERE PROCEDENCIA_ = 4 AND "
                "DESCRIPCION = 'Mostrador'"},
        Caso{"StaffCustomerRegistration", "",
             "INSERT INTO CLIENTE (CLIENTE_, NOMBRE) VALUES (3, 'Mostrador')",
             [](Mostrador& t) { return t.Mobile("AltaClienteMobile", Cli().Texto()); },
             "5", "SELECT COUNT(*) FROM CLIENTE WHERE CLIENTE_ = 5 AND DNI = '11111111H'", 1,
             "SELECT COUNT(*) FROM CLIENTE WHERE CLIENTE_ = 3 AND NOMBRE = 'Mostrador'"},
        Caso{"WebDepositCreatingItsPaymentMethod", "",
             "INSERT INTO FORMAPAGO (FORMAPAGO_, FORMAPAGO) VALUES (4, 'Mostrador')",
             [](Mostrador& t) {
                 return t.Web("AnadirDepositoReservaWeb", {"R0000001", "30", "", "false"});
             },
             "1",
             "SELECT COUNT(*) FROM DEPOSITO d JOIN FORMAPAGO f ON f.FORMAPAGO_ = d.FORMAPAGO_ "
             "WHERE d.RESERVA_ = 1 AND d.IMPORTE = 30 AND f.FORMAPAGO_ = 5 AND "
             "f.FORMAPAGO = 'PAGO WEB'",
             1, "SELECT COUNT(*) FROM FORMAPAGO WHERE FORMAPAGO_ = 4 AND FORMAPAGO = 'Mostrador'"},
        // An invoice number is not passed over: the desktop may still roll its invoice
        // back, and the series would then lack a number. The invoice is refused, nothing
        // of it stored, and the desktop's keeps its number.
        Caso{"InvoiceNumberIsNotPassedOver", "",
             "INSERT INTO FACTURA_VESTORA (SERIE_, FACTURA_, CLIENTE_) VALUES ('1', 1, 1)",
             [](Mostrador& t) {
                 return t.Web("FacturarAnulacion", {"1", "SINH", "125", "2026-05-20", "2", "3"});
             },
             "ERROR. NO SE PUDO FACTURAR LA ANULACIÓN DE LA RESERVA",
             "SELECT (SELECT COUNT(*) FROM FACTURA_VESTORA) + (SELECT COUNT(*) FROM "
             "LINEAFACTURA_VESTORA) + (SELECT COUNT(*) FROM RESERVA_PROVISIONAL WHERE "
             "NUMFAC_ANULACION IS NOT NULL) FROM RDB$DATABASE",
             0, "SELECT COUNT(*) FROM FACTURA_VESTORA WHERE FACTURA_ = 1 AND CLIENTE_ = 1"}};
    return casos;
}

// One process for the whole table: each case on a fresh copy of the sample.
TEST(NumerosRetenidos, SaveTakesTheNextFreeNumberAndTheDesktopKeepsItsOwn) {
    for (const Caso& c : Casos()) {
        SCOPED_TRACE(c.nombre);
        Mostrador m;
        if (*c.preparar) m.web.Exec(c.preparar);
        db::Attachment escritorio_bd = m.web.Attach();
        db::Transaction escritorio(escritorio_bd);
        db::Query q(escritorio);
        q.Add(c.retenida).Execute();

        EXPECT_EQ(c.guardar(m), c.respuesta);
        EXPECT_EQ(m.web.Scalar(c.guardado), c.filas);

        escritorio.Commit();
        EXPECT_EQ(m.web.Scalar(c.del_escritorio), 1);
    }
}

// A desk holding more numbers than a save tries: the save fails as before, with nothing
// of it stored, and takes the first number free once the desk lets go.
TEST(NumerosRetenidos, SaveGivesUpAfterItsTriesAndStoresNothing) {
    Mostrador m;
    db::Attachment escritorio_bd = m.web.Attach();
    db::Transaction escritorio(escritorio_bd);
    for (int n = 2; n < 2 + kIntentosCodigoLibre; ++n) {
        db::Query q(escritorio);
        q.Add("INSERT INTO RESERVA_PROVISIONAL (RESERVAPROV_, TITULAR) VALUES (:N, 'Mostrador')");
        q.SetInteger("N", n);
        q.Execute();
    }
    const long long antes = Filas(m.web);
    EXPECT_EQ(m.GuardarWeb(Cli().Texto()), "ERROR. NO SE HA PODIDO GUARDAR LA RESERVA");
    EXPECT_EQ(Filas(m.web), antes);
    const std::string linea = m.web.LogMessages().back();
    EXPECT_EQ(linea.rfind("No se ha podido guardar la reserva. Error: violation of PRIMARY or "
                          "UNIQUE KEY constraint",
                          0),
              0u)
        << linea;

    escritorio.Rollback();
    EXPECT_EQ(m.GuardarWeb(Cli().Texto()), "P202604200000002");
}

}  // namespace
}  // namespace vivi::test
