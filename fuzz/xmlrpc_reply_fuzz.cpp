// A channel-manager reply, read the way the calls read it: shape, status, message, and
// the integers anywhere in the payload.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "channel/http_post.h"
#include "channel/xmlrpc_reply.h"

namespace {

using vivi::channel::ChannelError;

void ReadIntegers(pugi::xml_node node, int depth) {
    if (!node || depth > 32) return;
    try {
        (void)vivi::channel::StrToInt(vivi::channel::Texto(node));
    } catch (const ChannelError&) {
    }
    for (int i = 0; i < 8; ++i) ReadIntegers(vivi::channel::NthElement(node, i), depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        vivi::channel::XmlRpcReply reply(text);
        if (reply.forma() != vivi::channel::XmlRpcReply::Forma::kDatos) return 0;
        (void)reply.HasValues();
        try {
            (void)reply.Status();
        } catch (const ChannelError&) {
        }
        (void)reply.Message();
        ReadIntegers(reply.Payload(), 0);
    } catch (const ChannelError&) {
    }
    return 0;
}
