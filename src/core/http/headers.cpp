#include "core/http/headers.h"

#include <algorithm>
#include <cctype>

namespace vivi::http {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Collects six bits per character in acc and emits a byte whenever eight are held: four characters
// give 24 bits, so three bytes, and fewer than eight bits left over are dropped. The first '='
// ends the input, and any other character outside the alphabet, blanks included, empties the whole
// result.
std::string Base64Decode(std::string_view in) {
    std::string out;
    unsigned int acc = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') break;
        int v = Base64Value(c);
        if (v < 0) return "";
        acc = (acc << 6) | static_cast<unsigned int>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

}  // namespace

std::string SessionIdFromPragma(std::string_view pragma) {
    // Items are tried from left to right and the first whose key is dssession in any case wins:
    // "x=1, DSSession = ab" gives "ab". Items without '=' are skipped.
    while (!pragma.empty()) {
        auto comma = pragma.find(',');
        auto item = Trim(pragma.substr(0, comma));
        auto eq = item.find('=');
        if (eq != std::string_view::npos && EqualsNoCase(Trim(item.substr(0, eq)), "dssession"))
            return std::string(Trim(item.substr(eq + 1)));
        if (comma == std::string_view::npos) break;
        pragma.remove_prefix(comma + 1);
    }
    return "";
}

std::string SessionPragma(std::string_view id, std::int64_t expires_ms) {
    return "dssession=" + std::string(id) + ",dssessionexpires=" + std::to_string(expires_ms);
}

std::string UserFromAuthorization(std::string_view authorization) {
    return CredentialsFromAuthorization(authorization).user;
}

BasicCredentials CredentialsFromAuthorization(std::string_view authorization) {
    authorization = Trim(authorization);
    auto space = authorization.find(' ');
    if (space == std::string_view::npos || !EqualsNoCase(authorization.substr(0, space), "Basic"))
        return {};
    auto decoded = Base64Decode(Trim(authorization.substr(space + 1)));
    const auto colon = decoded.find(':');
    // Only the first colon splits, so a password may hold colons; undecodable text gives both user
    // and password as "".
    if (colon == std::string::npos) return {decoded, ""};
    return {decoded.substr(0, colon), decoded.substr(colon + 1)};
}

}  // namespace vivi::http
