#pragma once

#include <string>
#include <string_view>

#include "core/ini/password_guardada.h"

namespace vivi::channel {

// The dynamic-DNS password is stored in the settings' common password form.
inline constexpr std::string_view kPrefijoPasswordNoIp = kPrefijoPassword;

inline std::string CodificarPasswordNoIp(std::string_view plain) {
    return CodificarPassword(plain);
}

inline std::string DecodificarPasswordNoIp(std::string_view stored) {
    return DecodificarPassword(stored);
}

}  // namespace vivi::channel
