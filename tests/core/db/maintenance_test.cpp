#include "core/db/maintenance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/db/attachment.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "db_fixture.h"
#include "support/servidor_privado.h"

namespace vivi::db {
namespace {

int SegunElMonitor(Attachment& attachment) {
    Transaction tr(attachment);
    Query q(tr);
    q.Add("SELECT MON$SHUTDOWN_MODE AS MODO FROM MON$DATABASE");
    q.Open();
    return q.get<int>("MODO");
}

struct Paso {
    const char* gfix;  // empty: as the file was made
    int modo;
};

// An attachment that a shutdown lets in reads how its database is shut from the header
// page, with no transaction: what it reads agrees with the engine's monitoring table in
// every mode that lets SYSDBA in, and once the file is online again.
TEST(Maintenance, AnAttachmentReadsHowItsDatabaseIsShutFromTheHeader) {
    VIVI_REQUIERE_SERVIDOR_PRIVADO();
    test::ServidorFirebirdPrivado servidor;
    const std::filesystem::path bd = servidor.Datos() / "hotel.fdb";
    std::filesystem::copy_file(test::MakeDatabaseFromSql(kTestSchema), bd);
    servidor.Arrancar();
    ConnectParams params = test::TestConnect(servidor.Host() + ":" + bd.string());
    params.password = "qeltravin";

    const std::vector<Paso> pasos = {
        {"", 0},
        {"-shut multi -force 0", 1},
        {"-shut single -force 0", 2},
        {"-online", 0},
    };
    for (const Paso& paso : pasos) {
        SCOPED_TRACE(paso.gfix);
        if (*paso.gfix) ASSERT_TRUE(servidor.Gfix(paso.gfix, bd));
        Attachment attachment = Attachment::Attach(params);
        EXPECT_EQ(ShutdownMode(attachment), paso.modo);
        EXPECT_EQ(SegunElMonitor(attachment), paso.modo);
    }
}

}  // namespace
}  // namespace vivi::db
