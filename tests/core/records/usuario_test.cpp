/*
 * Tests TUsuario login checks, the uuencoded password decoder, permission bits and the record's
 * insert, modify, load and delete on the sample hotel database. Stored passwords are one uuencoded
 * line of Windows-1252 bytes. ValidarUsuario decodes the stored password, compares it with the
 * typed one and loads the row only on a match. The Uuencode helper produces stored values for new
 * test users.
 */
#include "core/records/usuario.h"

#include <gtest/gtest.h>

#include <string>

#include "core/db/attachment.h"
#include "core/db/query.h"
#include "core/db/transaction.h"
#include "core/records/uue.h"
#include "core/text/charset.h"
#include "support/product_db.h"
#include "support/test_db.h"

namespace vivi::test {
namespace {

// How the product stores a password: its Windows-1252 bytes as one uuencoded line.
std::string Uuencode(std::string_view utf8) {
    // Converting first makes each Windows-1252 character one byte, so the length character counts
    // bytes, not UTF-8 units.
    const std::string bytes = charset::FromUtf8(utf8);
    // A six-bit value of 0 is written as '`' instead of a space.
    auto ch = [](unsigned six) { return six == 0 ? '`' : static_cast<char>(0x20 + six); };
    // The first character holds the byte count: 0x20 + 7 for a 7-byte password.
    std::string line(1, ch(static_cast<unsigned>(bytes.size())));
    // The last group of three is padded with zero bytes, so 7 bytes give 3 groups and 12
    // characters after the count.
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned triple = 0;
        for (size_t k = 0; k < 3; ++k) {
            triple = (triple << 8) |
                     (i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        // Splits the 24 bits, high bits first, into four 6-bit characters.
        for (int shift = 18; shift >= 0; shift -= 6) line += ch((triple >> shift) & 0x3F);
    }
    return line;
}

// An empty line decodes to empty. A line shorter than its stated count, or with a character
// outside the uuencode range, throws UueError.
TEST(Uue, DecodesTheSamplePasswords) {
    EXPECT_EQ(DecodeUueLine("%861M:6X`"), "admin");
    EXPECT_EQ(charset::ToUtf8(DecodeUueLine("*4F5C97!C:?-N,0``")), "Recepción1");
    EXPECT_EQ(DecodeUueLine(""), "");
    EXPECT_EQ(DecodeUueLine(Uuencode("clave  ")), "clave  ");
    EXPECT_THROW(DecodeUueLine("%86"), UueError);        // shorter than its length
    EXPECT_THROW(DecodeUueLine("%861M:6x`"), UueError);  // 'x' is not uuencode
}

class UsuarioTest : public testing::Test {
  protected:
    UsuarioTest()
        : attachment_(db::Attachment::Attach(TestConnect(SampleHotelDb()))),
          transaction_(attachment_),
          query_(transaction_) {
        user_.Query = &query_;
    }
    // With no password, :P is not set, giving a NULL PASS row.
    void AddUser(const std::string& login, const std::optional<std::string>& pass) {
        db::Query q(transaction_);
        q.Add("INSERT INTO USR_VESTORA (LOGIN, PASS, NOMBRE) VALUES (:L, :P, 'Prueba')");
        q.SetString("L", login);
        if (pass) q.SetString("P", *pass);
        q.Execute();
    }
    // A new object for each check, so nothing loaded by an earlier check can affect the result.
    int Check(const std::string& login, const std::string& pass) {
        TUsuario fresh;
        fresh.Query = &query_;
        fresh.LOGIN = login;
        fresh.PASS = pass;
        return fresh.ValidarUsuario();
    }

    db::Attachment attachment_;
    db::Transaction transaction_;
    db::Query query_;
    TUsuario user_;
};

struct LoginCase {
    const char* name;
    const char* login;
    const char* pass;
    int expected;
};

class LoginTest : public UsuarioTest, public testing::WithParamInterface<LoginCase> {
  protected:
    // Adds users whose stored passwords have trailing blanks, are empty, are NULL, or hold
    // Windows-1252 letters.
    LoginTest() {
        AddUser("padded", Uuencode("clave  "));
        AddUser("empty", "");
        AddUser("null", std::nullopt);
        AddUser("euro", Uuencode("Año€ñ"));
    }
};

TEST_P(LoginTest, ChecksThePassword) {
    EXPECT_EQ(Check(GetParam().login, GetParam().pass), GetParam().expected);
}

// The cases show that the comparison is case-sensitive and accent-sensitive, ignores blanks and
// tabs around both passwords, and treats an empty or NULL stored password as matching only an
// empty or blank typed one.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginTest,
    testing::Values(
        LoginCase{"Good", "admin", "admin", 1}, LoginCase{"WrongCase", "admin", "Admin", 0},
        LoginCase{"Wrong", "admin", "nimda", 0}, LoginCase{"UnknownLogin", "nadie", "admin", 0},
        LoginCase{"TypedWithBlanks", "admin", " admin\t", 1},
        LoginCase{"NonAscii", "recepcion", "Recepción1", 1},
        LoginCase{"NonAsciiWithoutAccent", "recepcion", "Recepcion1", 0},
        LoginCase{"EmptyForAStoredPassword", "limpieza", "", 0},
        LoginCase{"StoredPaddingAgainstLeadingBlank", "padded", " clave", 1},
        LoginCase{"StoredPaddingOtherCase", "padded", "Clave", 0},
        LoginCase{"EmptyStored", "empty", "", 1},
        LoginCase{"EmptyStoredAllBlanks", "empty", "   ", 1},
        LoginCase{"NullStored", "null", "", 1}, LoginCase{"NullStoredWrong", "null", "x", 0},
        LoginCase{"Windows1252Letters", "euro", "Año€ñ", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A match loads the whole row, including the stored encoded password, into the object.
TEST_F(UsuarioTest, SuccessLoadsTheRowAndKeepsTheStoredPassword) {
    user_.LOGIN = "recepcion";
    user_.PASS = "Recepción1";
    ASSERT_EQ(user_.ValidarUsuario(), 1);
    EXPECT_EQ(user_.NOMBRE, "Lucía Fernández");
    EXPECT_EQ(user_.PASS, "*4F5C97!C:?-N,0``");
    EXPECT_TRUE(user_.Cargado);
    // Checking again without the typed password compares the stored text with itself.
    EXPECT_EQ(user_.ValidarUsuario(), 0);
}

// On a mismatch no column is loaded, and the typed password and other fields stay as set.
TEST_F(UsuarioTest, FailureLeavesTheObjectUnchanged) {
    user_.LOGIN = "admin";
    user_.PASS = "mal";
    user_.PRESERVAS = 3;
    EXPECT_EQ(user_.ValidarUsuario(), 0);
    EXPECT_EQ(user_.PASS, "mal");
    EXPECT_EQ(user_.PRESERVAS, 3);
    EXPECT_EQ(user_.NOMBRE, "");
    EXPECT_FALSE(user_.Cargado);
}

// The decoder's exception is not caught by ValidarUsuario.
TEST_F(UsuarioTest, UndecodableStoredPasswordReachesTheCaller) {
    AddUser("roto", "%xyz");
    user_.LOGIN = "roto";
    user_.PASS = "x";
    EXPECT_THROW(user_.ValidarUsuario(), UueError);
}

// `column` points to the permission field that the case checks.
struct RightCase {
    const char* name;
    const char* login;
    const char* password;
    int TUsuario::*column;
    int value;
    bool consult, add, modify, remove;
};

class RightsTest : public UsuarioTest, public testing::WithParamInterface<RightCase> {};

// The cases give 15 for all four rights, 10 for consult and modify, 8 for consult alone, and 0 for
// none.
TEST_P(RightsTest, BitsOfThePermissionValue) {
    const RightCase& c = GetParam();
    user_.LOGIN = c.login;
    user_.PASS = c.password;
    ASSERT_EQ(user_.ValidarUsuario(), 1);
    const int value = user_.*c.column;
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(TUsuario::Concedido(value, user_.PermisoConsultar), c.consult);
    EXPECT_EQ(TUsuario::Concedido(value, user_.PermisoAnadir), c.add);
    EXPECT_EQ(TUsuario::Concedido(value, user_.PermisoModificar), c.modify);
    EXPECT_EQ(TUsuario::Concedido(value, user_.PermisoEliminar), c.remove);
}

INSTANTIATE_TEST_SUITE_P(
    SampleUsers, RightsTest,
    testing::Values(RightCase{"AdminRooms", "admin", "admin", &TUsuario::PHABITACIONES, 15, true,
                              true, true, true},
                    RightCase{"ReceptionRooms", "recepcion", "Recepción1", &TUsuario::PHABITACIONES,
                              10, true, false, true, false},
                    RightCase{"ReceptionReservations", "recepcion", "Recepción1",
                              &TUsuario::PRESERVAS, 15, true, true, true, true},
                    RightCase{"ReceptionCustomers", "recepcion", "Recepción1", &TUsuario::PCLIENTES,
                              8, true, false, false, false},
                    RightCase{"ReceptionAgencies", "recepcion", "Recepción1", &TUsuario::PAGENCIAS,
                              0, false, false, false, false},
                    RightCase{"CleaningRooms", "limpieza", "escoba", &TUsuario::PHABITACIONES, 8,
                              true, false, false, false},
                    RightCase{"CleaningRates", "limpieza", "escoba", &TUsuario::PTARIFAS, 0, false,
                              false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Permission columns not set here keep the object's default of 15.
TEST_F(UsuarioTest, InsertModifyLoadAndDelete) {
    user_.LOGIN = "nuevo";
    user_.PASS = Uuencode("secreto");
    user_.NOMBRE = "Íñigo";
    user_.pvencimientos = 9;
    user_.PTIPOVENTASII = 4;
    EXPECT_EQ(user_.Insertar(), 1);
    user_.PTIPOVENTASII = 2;
    EXPECT_EQ(user_.Modificar(), 1);

    TUsuario loaded;
    loaded.Query = &query_;
    loaded.LOGIN = "nuevo";
    ASSERT_EQ(loaded.Cargar(), 1);
    EXPECT_EQ(loaded.NOMBRE, "Íñigo");
    EXPECT_EQ(loaded.pvencimientos, 9);
    EXPECT_EQ(loaded.PTIPOVENTASII, 2);
    EXPECT_EQ(loaded.PCONFIGURACION, 15);
    // The stored password was written encoded, so logging in with its plain text succeeds.
    EXPECT_EQ(Check("nuevo", "secreto"), 1);

    TUsuario copy;
    // Assignment copies the columns but not the load state or the query pointer.
    copy = loaded;
    EXPECT_EQ(copy.pvencimientos, 9);
    EXPECT_EQ(copy.LOGIN, "nuevo");
    EXPECT_FALSE(copy.Cargado);  // the record's own state is not copied
    EXPECT_EQ(copy.Query, nullptr);

    // Eliminar clears LOGIN, so it is set again before Existe.
    EXPECT_EQ(loaded.Eliminar(), 1);
    loaded.LOGIN = "nuevo";
    EXPECT_FALSE(loaded.Existe());
}

// The reset happens even when no row was deleted; permissions go back to 15.
TEST_F(UsuarioTest, DeletingAMissingLoginStillResetsTheObject) {
    user_.LOGIN = "nadie";
    user_.NOMBRE = "X";
    user_.PCLIENTES = 0;
    EXPECT_EQ(user_.Eliminar(), 0);
    EXPECT_EQ(user_.LOGIN, "");
    EXPECT_EQ(user_.NOMBRE, "");
    EXPECT_EQ(user_.PCLIENTES, 15);
    EXPECT_TRUE(user_.Nuevo);
}

// Without a query the check throws instead of returning 0.
TEST(UsuarioWithoutQuery, FailsAsOnAClosedDatabase) {
    TUsuario user;
    user.LOGIN = "admin";
    EXPECT_THROW(user.ValidarUsuario(), std::exception);
}

}  // namespace
}  // namespace vivi::test
