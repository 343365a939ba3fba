#include "channel/push/ajustes_channel.h"

#include <string>

namespace vivi::channel {

ChannelManagerSettings LeerAjustesChannel(const TIniFile& ini) {
    ChannelManagerSettings s;
    s.host = ini.ReadString(kSeccionChannel, kClaveHost, kDefaultChannelHost);
    // An empty Host would send the hotel's token to "https:///xrws": keep the default.
    if (s.host.empty()) s.host = std::string(kDefaultChannelHost);
    s.http.verify_peer = ini.ReadBool(kSeccionChannel, kClaveVerificarCertificado, true);
    return s;
}

}  // namespace vivi::channel
