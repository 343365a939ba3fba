#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "billing/metodos_facturas.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/http/method_table.h"
#include "support/web_fixture.h"

namespace vivi::test {

// The sample hotel serving the invoicing methods. The company's VAT rate is 25 % here,
// so that net amounts are exact (125 gives 100 and 25).
class FacturasWeb {
  public:
    explicit FacturasWeb(std::string_view extra_sql = {})
        : web_(std::string("UPDATE IVA SET IVA = 25 WHERE IVA_ = 1;\n") + std::string(extra_sql)) {
        http::MethodTable t;
        billing::RegistrarMetodosFacturas(t);
        web_.Publish(std::move(t));
        web_.Start();
    }

    WebFixture& web() { return web_; }

    // The method's text result (status 200 expected).
    std::string Texto(std::string_view metodo, const std::vector<std::string>& args) {
        auto r = web_.Call(metodo, args);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? r.Result(0).get<std::string>() : r.body;
    }

    // Every row of a query, its columns joined by "|" (NULL as "<NULL>", floats in their
    // general text with ",").
    std::vector<std::string> Filas(std::string_view sql) const {
        auto att = web_.Attach();
        db::Transaction tx(att);
        db::Query q(tx);
        q.Add(sql);
        std::vector<std::string> filas;
        for (q.Open(); !q.Eof(); q.Next()) {
            std::string fila;
            for (int i = 0; i < q.FieldCount(); ++i) {
                const db::Field f = q.FieldByIndex(i);
                fila += (i ? "|" : "") + (f.IsNull() ? std::string("<NULL>") : f.AsString());
            }
            filas.push_back(fila);
        }
        return filas;
    }

    long long Scalar(std::string_view sql) const { return web_.Scalar(sql); }

  private:
    WebFixture web_;
};

}  // namespace vivi::test
