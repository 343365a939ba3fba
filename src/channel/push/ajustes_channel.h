#pragma once

#include <string_view>

#include "channel/channel_manager_client.h"
#include "core/ini/ini_file.h"

namespace vivi::channel {

inline constexpr std::string_view kSeccionChannel = "ChannelManager";
inline constexpr std::string_view kClaveHost = "Host";
inline constexpr std::string_view kClaveVerificarCertificado = "VerifyCertificate";

// How the push reaches the channel manager, from VivizodOvo.ini: section [ChannelManager],
// Host (default kDefaultChannelHost) and VerifyCertificate (default 1; 0 accepts any
// certificate, for a channel manager with a private one). Read at every push, so a
// change takes effect without a restart.
ChannelManagerSettings LeerAjustesChannel(const TIniFile& ini);

}  // namespace vivi::channel
