#pragma once

#include <filesystem>

namespace vivi::test {

// Fresh copies of the product's databases built from schema/*.sql.
std::filesystem::path SampleHotelDb();   // hotel.sql + hotel_sample.sql
std::filesystem::path EmptyHotelDb();    // hotel.sql
std::filesystem::path SampleSystemDb();  // product_system.sql + product_system_sample.sql
std::filesystem::path EmptySystemDb();   // product_system.sql

}  // namespace vivi::test
