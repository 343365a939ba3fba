#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vivi::test {

// Fresh copies of the product's databases built from schema/*.sql.
std::filesystem::path SampleHotelDb();   // hotel.sql + hotel_sample.sql
std::filesystem::path EmptyHotelDb();    // hotel.sql
std::filesystem::path SampleSystemDb();  // product_system.sql + product_system_sample.sql
std::filesystem::path EmptySystemDb();   // product_system.sql

// Replaces the database list of a product system database: raw entries (comma text,
// without the stored asterisks), BD1 first.
void WriteDatabaseList(const std::filesystem::path& system_db,
                       const std::vector<std::string>& entries);

}  // namespace vivi::test
