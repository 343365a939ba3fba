/*
 * Adds the product's system database and the staff methods to the web fixture. The constructor
 * copies a sample system database into the data folder's "data" subfolder, points Vestora.ini's
 * RutaBD at that folder, and lists the test's hotel database there under kHotel. Start replaces a
 * direct Publish. Login and the Mobile calls go through Call as kUsuarioApp in the fixture's
 * session. SetPermiso and SetPassword write USR_VESTORA straight through Attach.
 */
#include "support/staff_fixture.h"

#include "core/config/comma_text.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/ini/ini_file.h"
#include "core/text/charset.h"
#include "staff/metodos_mobile.h"
#include "support/product_db.h"
#include "support/test_db.h"

namespace vivi::test {
namespace fs = std::filesystem;

StaffFixture::StaffFixture(std::string_view extra_sql) : WebFixture(extra_sql) {
    const fs::path carpeta = data_folder() / "data";
    fs::create_directories(carpeta);
    system_database_ = carpeta / "VESTORA.SISTEMA.FDB";
    // The data folder lies in the fixture's fresh TempDir, so the target does not exist yet and
    // copy_file needs no overwrite option.
    fs::copy_file(SampleSystemDb(), system_database_);
    TIniFile ini(data_folder() / "Vestora.ini");
    ini.WriteString("Sistema", "IPServidor", "");
    ini.WriteString("Sistema", "RutaBD", carpeta.string());
    SetListaBD({EntradaHotel(kHotel)});
}

void StaffFixture::Start(const std::function<void(http::MethodTable&)>& extra) {
    http::MethodTable t;
    staff::RegistrarMetodosMobile(t);
    // The test's own methods are added after the staff methods, into the same table.
    if (extra) extra(t);
    // WebFixture::Publish throws on a second call, so a test using this Start must not publish on
    // its own.
    Publish(std::move(t));
    WebFixture::Start();
}

std::string StaffFixture::EntradaHotel(std::string_view descripcion) const {
    return CommaTextJoin({std::string(descripcion), "0.0.0.0", database().string()});
}

void StaffFixture::SetListaBD(const std::vector<std::string>& entradas) const {
    WriteDatabaseList(system_database_, entradas);
}

WebReply StaffFixture::Login(std::string_view login, std::string_view pass,
                             std::string_view descripcion) {
    // The second and last arguments are empty; the last is the error slot that the method fills.
    return Mobile("LoginBDString",
                  {std::string(descripcion), "", std::string(login), std::string(pass), ""});
}

WebReply StaffFixture::Mobile(std::string_view method, std::vector<std::string> args) {
    return Call(method, args, kUsuarioApp);
}

WebReply StaffFixture::MobileConError(std::string_view method, std::vector<std::string> args,
                                      std::string error) {
    // The error text goes last, after the method's own arguments.
    args.push_back(std::move(error));
    return Mobile(method, std::move(args));
}

void StaffFixture::SetPermiso(std::string_view login, std::string_view columna, int valor) const {
    auto at = Attach();
    db::Transaction tx(at);
    db::Query q(tx);
    // The column is spliced into the SQL text because a column name cannot be a bound parameter;
    // only the value and the login are bound.
    q.Add("UPDATE USR_VESTORA SET " + std::string(columna) + " = :V WHERE LOGIN = :L");
    q.SetInteger("V", valor).SetString("L", std::string(login));
    q.Execute();
    tx.Commit();
}

void StaffFixture::SetPassword(std::string_view login, std::string_view password) const {
    auto at = Attach();
    db::Transaction tx(at);
    db::Query q(tx);
    q.Add("UPDATE USR_VESTORA SET PASS = :P WHERE LOGIN = :L");
    q.SetString("P", CodificarPasswordUsuario(password)).SetString("L", std::string(login));
    q.Execute();
    tx.Commit();
}

// Works like uuencode. The first character is 32 plus the byte count, so "abc" starts with '#'.
// Each group of three bytes becomes four 6-bit characters, so "abc" encodes as "#86)C". A short
// last group is padded with zero bytes, which come out as '`'.
std::string CodificarPasswordUsuario(std::string_view password) {
    const std::string bytes = charset::FromUtf8(password);
    auto c = [](int v) { return v == 0 ? '`' : static_cast<char>(32 + v); };
    std::string out(1, c(static_cast<int>(bytes.size())));
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned char b[3] = {};
        // Bytes past the end stay 0 from the initializer above.
        for (size_t k = 0; k < 3 && i + k < bytes.size(); ++k)
            b[k] = static_cast<unsigned char>(bytes[i + k]);
        out += c(b[0] >> 2);
        out += c(((b[0] & 3) << 4) | (b[1] >> 4));
        out += c(((b[1] & 15) << 2) | (b[2] >> 6));
        out += c(b[2] & 63);
    }
    return charset::ToUtf8(out);
}

}  // namespace vivi::test
