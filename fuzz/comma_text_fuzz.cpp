// The comma text of the database list: any text splits without fault, and a list written
// back as comma text reads as the same items.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/config/comma_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view texto(reinterpret_cast<const char*>(data), size);
    const auto items = vivi::CommaTextSplit(texto);
    for (size_t i = 0; i <= items.size(); ++i) (void)vivi::ItemAt(items, i);
    for (const auto& item : items) {
        (void)vivi::NameOf(item);
        (void)vivi::ValueOf(item);
    }
    if (vivi::CommaTextSplit(vivi::CommaTextJoin(items)) != items) __builtin_trap();
    return 0;
}
