// A call whose settings cannot be read whole fails: it never runs on what it read so far
// and defaults for the rest. The administrator ends the call's attachment to the product's
// system database (DELETE FROM MON$ATTACHMENTS) after the call has read the database list
// and before it reads the settings, as the staff app's calls do in that order.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/db/attachment.h"
#include "core/db/error.h"
#include "core/db/fb_client.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/ini/ini_file.h"
#include "core/session_data/vivizodovo_session_data.h"
#include "support/product_db.h"
#include "support/recording_logger.h"
#include "support/servidor_privado.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace vivi::test {
namespace {
namespace fs = std::filesystem;

class AjustesAMedias : public testing::Test {
  protected:
    void SetUp() override {
        VIVI_REQUIERE_SERVIDOR_PRIVADO();
        fs::copy_file(SampleSystemDb(), servidor_.Datos() / "VESTORA.SISTEMA.FDB");
        fs::copy_file(SampleHotelDb(), servidor_.Datos() / "HOTEL.FDB");
        servidor_.Arrancar();
        carpetas_.datos = (dir_.path() / "data").string();
        carpetas_.documentosComunes = (dir_.path() / "docs").string();
        fs::create_directories(carpetas_.datos);
        TIniFile ini(carpetas_.datos + "/Vestora.ini");
        ini.WriteString("Sistema", "IPServidor", servidor_.Host());
        ini.WriteString("Sistema", "RutaBD", servidor_.Datos().string());
    }
    // What the administrator runs on one of the server's files.
    void Terminar(const char* fichero) const {
        db::ConnectParams p = TestConnect(servidor_.Datos() / fichero);
        p.database = servidor_.Host() + ":" + p.database;
        p.password = "qeltravin";
        auto bd = db::Attachment::Attach(p);
        db::Transaction tx(bd);
        db::Query q(tx);
        q.Add("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
        q.Execute();
        tx.Commit();
    }

    ServidorFirebirdPrivado servidor_;
    TempDir dir_;
    CarpetasProducto carpetas_;
    RecordingLogger log_;
};

TEST_F(AjustesAMedias, ACallWhoseSettingsReadIsCutFailsInsteadOfRunningOnDefaults) {
    const struct {
        const char* nombre;
        bool terminar;
    } casos[] = {{"settings read whole", false}, {"system database ended in between", true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TVivizodOvoSessionData datos(log_, carpetas_);
        ASSERT_TRUE(datos.BDSistemaAbierta());
        ASSERT_FALSE(datos.Configuracion().ListaBasesDatos().empty());
        if (c.terminar) Terminar("VESTORA.SISTEMA.FDB");
        const std::string hotel = (servidor_.Datos() / "HOTEL.FDB").string();
        datos.AbrirBD(servidor_.Host(), hotel, "");
        if (!c.terminar) {
            ASSERT_TRUE(datos.BDAbierta());
            // From the hotel's CONFIG; defaults would give "" and 0.
            EXPECT_EQ(datos.Configuracion().RegimenDefecto, "AD");
            EXPECT_EQ(datos.Configuracion().ColorRConfirmada, 48128);
            continue;
        }
        // Closed, so that the call's first statement fails, with why in the log.
        EXPECT_FALSE(datos.BDAbierta());
        ASSERT_TRUE(datos.ErrorBD().has_value());
        EXPECT_TRUE(db::fb::SaysEnded(*datos.ErrorBD())) << datos.ErrorBD()->what();
        EXPECT_THROW(datos.IBQuery(), db::DbError);
        const auto lineas = log_.service();
        ASSERT_FALSE(lineas.empty());
        EXPECT_EQ(lineas.back().nivel, 2);
        EXPECT_EQ(lineas.back().texto.rfind("Error abriendo BD " + servidor_.Host() + ":" + hotel +
                                                ": ",
                                            0),
                  0u)
            << lineas.back().texto;
    }
}

}  // namespace
}  // namespace vivi::test
