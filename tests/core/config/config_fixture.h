/*
 * Shared fixtures for the settings tests. ConfigDb opens a test database and wraps it in an
 * attachment, one transaction and a ConfigStorage over that transaction; rows it sets or removes
 * stay uncommitted until that transaction commits. ConfigTest gives each test its own temporary
 * data and documents folders, the ini path inside the data folder, and a recording logger. Make
 * builds a settings object over those, and MakeFull adds both storages and then reads everything
 * again.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/config/config_storage.h"
#include "core/config/configuracion.h"
#include "core/db/attachment.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "support/product_db.h"
#include "support/recording_logger.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace vivi::test {

// A data folder with its Vestora.ini, and an open CONFIG database (a product database
// of the caller's choice) as it appears through a storage.
struct ConfigDb {
    // Fields are built in declaration order: the transaction needs the attachment, and the storage
    // points at the transaction, so the three fields must keep this order.
    explicit ConfigDb(const std::filesystem::path& file)
        : attachment(db::Attachment::Attach(TestConnect(file))),
          transaction(attachment),
          storage(&transaction) {}

    void Set(const std::string& section, const std::string& name, const std::string& value) {
        db::Query q(transaction);
        // Updates the row with this section and name, or inserts one if there is none, so calling
        // it twice for the same key leaves a single row.
        q.Add(
            "UPDATE OR INSERT INTO CONFIG (SECTION, OPTIONNAME, OPTIONVALUE) "
            "VALUES (:S, :N, :V) MATCHING (SECTION, OPTIONNAME)");
        q.SetString("S", section).SetString("N", name).SetString("V", value);
        q.Execute();
    }
    void Remove(const std::string& section, const std::string& name) {
        db::Query q(transaction);
        // A key that has no row matches nothing and leaves the table unchanged.
        q.Add("DELETE FROM CONFIG WHERE SECTION = :S AND OPTIONNAME = :N");
        q.SetString("S", section).SetString("N", name);
        q.Execute();
    }
    // The section's rows as another connection sees them (committed work only).
    static std::vector<std::string> Committed(const std::filesystem::path& file,
                                              const std::string& section) {
        // A separate attachment and transaction, so rows that the fixture's own transaction has
        // set but not committed do not show up here.
        auto a = db::Attachment::Attach(TestConnect(file));
        db::Transaction t(a);
        db::Query q(t);
        q.Add("SELECT OPTIONNAME, OPTIONVALUE FROM CONFIG WHERE SECTION = :S ORDER BY OPTIONNAME");
        q.SetString("S", section);
        std::vector<std::string> rows;
        for (q.Open(); !q.Eof(); q.Next()) {
            // Each row comes out as name=value, sorted by name, for example "BD1=*A,srv,/a.fdb*".
            rows.push_back(q.get<std::string>("OPTIONNAME") + "=" +
                           q.get<std::string>("OPTIONVALUE"));
        }
        return rows;
    }

    db::Attachment attachment;
    db::Transaction transaction;
    ConfigStorage storage;
};

class ConfigTest : public testing::Test {
  protected:
    // Only the data folder is created here; the documents folder is left for the full read to
    // create.
    ConfigTest() {
        carpetas.datos = (dir.path() / "data").string();
        carpetas.documentosComunes = (dir.path() / "docs").string();
        std::filesystem::create_directories(carpetas.datos);
    }

    std::string IniPath() const { return carpetas.datos + "/Vestora.ini"; }
    TIniFile Ini() const { return TIniFile(IniPath()); }

    // With both storages null, the settings object has only the ini to read from.
    std::unique_ptr<TConfiguracion> Make(ConfigStorage* hotel = nullptr,
                                         ConfigStorage* system = nullptr) {
        return std::make_unique<TConfiguracion>(IniPath(), hotel, system, carpetas, log);
    }
    // A settings object with both storages and its own ini as the second, read again.
    std::unique_ptr<TConfiguracion> MakeFull(ConfigDb& hotel, ConfigDb& system) {
        auto cfg = Make();
        cfg->SetDBStorage(&hotel.storage);
        cfg->SetAPPStorage(&system.storage);
        cfg->UsarIniPropioComoSecundario();
        // Make ran before any storage was set, so the full read happens only here, once both
        // storages and the secondary ini are in place.
        cfg->ReleerConfiguracion();
        return cfg;
    }

    // Declared before carpetas, whose paths the constructor builds from dir.
    TempDir dir;
    CarpetasProducto carpetas;
    RecordingLogger log;
};

}  // namespace vivi::test
