#pragma once

#include <string>

#include "core/http/call_context.h"

namespace vivi::billing {

// Registers a web customer from a DatosCliente record and a password. A document number
// that no customer has inserts a new customer under the lowest free code; one that
// customers have, none of them with a web password yet, gives every one of them the
// record's e-mail and the password and nothing else. Committed before the answer.
//
// Answers the code, or 0: on a database error, for a record without a document number,
// and when a customer with that document number already holds a web password (setting a
// new one is CambioPass's job, which asks for the old one). A record whose date or code
// field does not convert ends the call with an error reply.
int AltaCliente(http::CallContext& ctx, const std::string& DatosCliente, const std::string& pass);

// Overwrites the personal data of the first customer with the record's document number
// (not the web password, not the birth place). Answers its code, or 0 when no customer
// has that number, for a record without one, and on a database error in the update.
int ModificaCliente(http::CallContext& ctx, const std::string& DatosCliente);

}  // namespace vivi::billing
