#pragma once

#include <string>

#include "core/http/call_context.h"

namespace vivi::billing {

// A web customer is a CLIENTE row with an e-mail (the login name) and a web password.
// E-mail and document number are not unique: a lookup takes the first row found, and
// texts are compared as the database compares them, neither trimmed nor case-folded.

// The code of the customer with that e-mail and password; 0 when either is empty or no
// customer has both.
int HacerLogin(http::CallContext& ctx, const std::string& email, const std::string& pass);
// The code of a customer with that e-mail (an empty one included); 0 when there is none.
int ExisteCliente(http::CallContext& ctx, const std::string& email);
// The code of a customer with that document number; 0 when there is none.
int ExisteClienteDNI(http::CallContext& ctx, const std::string& dni);

// Sets NuevoPass for the customer who logs in with email and AntiguoPass, committed
// before the answer "Modificada contraseña del cliente 000042".
std::string CambioPass(http::CallContext& ctx, const std::string& email,
                       const std::string& AntiguoPass, const std::string& NuevoPass);

// The stored web password of the first customer with that e-mail, for the booking engine
// to send to the customer's address; kNoExisteUsuario when there is none.
std::string RecuperarPass(http::CallContext& ctx, const std::string& email);

inline constexpr const char* kNoExisteUsuario = "No existe el usuario indicado";

}  // namespace vivi::billing
