#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/db/attachment.h"

namespace vivi::test {

// Gives the test process an embedded Firebird root of its own (SuperClassic, below
// SharedTempRoot()) and the lock folder of the tests. main() calls it before any test.
void PrepareTestEngine();

// A fresh database file, built from creation scripts (run in order), in a folder of its
// own. The scripts run once per test process; each call copies the result.
std::filesystem::path MakeDatabase(const std::vector<std::filesystem::path>& scripts);
// The same from a script's text (tests that define their own tiny schema).
std::filesystem::path MakeDatabaseFromSql(std::string_view script);

// How tests attach to such a file: SYSDBA, the product's WIN1252.
db::ConnectParams TestConnect(const std::filesystem::path& database);

}  // namespace vivi::test
