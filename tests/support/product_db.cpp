#include "support/product_db.h"

#include "support/test_db.h"

namespace vivi::test {
namespace fs = std::filesystem;

namespace {
fs::path Schema(const char* file) { return fs::path(VIVI_SOURCE_DIR) / "schema" / file; }
}  // namespace

fs::path SampleHotelDb() { return MakeDatabase({Schema("hotel.sql"), Schema("hotel_sample.sql")}); }
fs::path EmptyHotelDb() { return MakeDatabase({Schema("hotel.sql")}); }
fs::path SampleSystemDb() {
    return MakeDatabase({Schema("product_system.sql"), Schema("product_system_sample.sql")});
}
fs::path EmptySystemDb() { return MakeDatabase({Schema("product_system.sql")}); }

}  // namespace vivi::test
