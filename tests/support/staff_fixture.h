#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/method_table.h"
#include "support/web_fixture.h"

namespace vivi::test {

// The staff app's view of the running service: a WebFixture whose product system
// database (next to Vestora.ini in the data folder) lists the test's hotel database as
// kHotel, the staff methods published, and calls made as the staff app's user "VSMB".
class StaffFixture : public WebFixture {
  public:
    static constexpr std::string_view kHotel = "Hotel Sol y Mar";
    static constexpr std::string_view kUsuarioApp = "VSMB";

    // extra_sql: statements run on the hotel database after the sample rows.
    explicit StaffFixture(std::string_view extra_sql = {});

    // Publishes RegistrarMetodosMobile plus what `extra` adds (a test's own methods), and
    // starts the server.
    void Start(const std::function<void(http::MethodTable&)>& extra = {});

    // The database list of the product system database: raw entries (comma text, without
    // the stored asterisks), BD1 first.
    void SetListaBD(const std::vector<std::string>& entradas) const;
    // An entry for the test's hotel database under another description.
    std::string EntradaHotel(std::string_view descripcion) const;

    // LoginBDString(descripcion, "", login, pass, error) in the current session:
    // Result(0) is the error text, Result(1) the code (0 on success).
    WebReply Login(std::string_view login, std::string_view pass,
                   std::string_view descripcion = kHotel);
    // A call of the staff app in the current session; a method with a trailing
    // `std::string& error` gets `error` last (Result(0) is then its final value).
    WebReply Mobile(std::string_view method, std::vector<std::string> args = {});
    WebReply MobileConError(std::string_view method, std::vector<std::string> args = {},
                            std::string error = "");

    // Changes of the hotel's users after a login: a permission column, or the password.
    void SetPermiso(std::string_view login, std::string_view columna, int valor) const;
    void SetPassword(std::string_view login, std::string_view password) const;

    const std::filesystem::path& system_database() const { return system_database_; }

  private:
    std::filesystem::path system_database_;
};

// The stored (uuencoded, one line) form of a user's password.
std::string CodificarPasswordUsuario(std::string_view password);

}  // namespace vivi::test
