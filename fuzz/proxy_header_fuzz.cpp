// The PROXY protocol header that a trusted balancer sends before the client's TLS bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/http/proxy_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vivi::http::ProxyHeader;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ProxyHeader h = vivi::http::ParseProxyHeader(bytes);
    if (h.state == ProxyHeader::State::kWhole) {
        // A header is taken off the socket by its size: never more than came, nor than the
        // bound, and it reads the same alone as with what followed it.
        if (h.size == 0 || h.size > size || h.size > vivi::http::kMaxProxyHeader)
            __builtin_trap();
        const ProxyHeader alone = vivi::http::ParseProxyHeader(bytes.substr(0, h.size));
        if (alone.state != ProxyHeader::State::kWhole || alone.size != h.size ||
            alone.source != h.source)
            __builtin_trap();
        // The reader parses what has come so far, piece by piece: a header cut anywhere
        // must read as one not yet whole, never as a bad one.
        for (std::size_t cut = 1; cut < h.size; ++cut) {
            if (vivi::http::ParseProxyHeader(bytes.substr(0, cut)).state !=
                ProxyHeader::State::kPartial)
                __builtin_trap();
        }
    }
    // A header that would outgrow the bound is refused, not waited for.
    if (h.state == ProxyHeader::State::kPartial && size >= vivi::http::kMaxProxyHeader)
        __builtin_trap();
    return 0;
}
