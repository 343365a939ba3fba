#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vivi::http {

// The session id of a request's Pragma header ("dssession=ID[,...]"); "" without one.
std::string SessionIdFromPragma(std::string_view pragma);

// The Pragma header of a reply in a session.
std::string SessionPragma(std::string_view id, std::int64_t expires_ms);

// The user of an HTTP Basic authorization header; "" without one or when it is not Basic.
// The password is not looked at.
std::string UserFromAuthorization(std::string_view authorization);

// User and password of an HTTP Basic authorization header (both "" without one or when
// it is not Basic; the password "" when the decoded text holds no ':').
struct BasicCredentials {
    std::string user;
    std::string password;
};
BasicCredentials CredentialsFromAuthorization(std::string_view authorization);

}  // namespace vivi::http
